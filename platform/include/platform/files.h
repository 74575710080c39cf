// File references: a checked name for an existing file-system item.
#pragma once

#include "platform/types.h"

// Names an existing file-system item by its absolute path at the time it was made.
struct FSRef {
  char path[4096];
};

// 0 and a reference when path names an existing item (isDirectory, when not null, says whether it is
// a directory); otherwise a failure status, and ref is left untouched.
OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
