// Keeps two runs of this program from sending to one destination at once, which would interleave
// two songs or two SysEx dumps in the instrument. The lock is an flock(2) on a file named after
// the destination's identity, so the kernel lets it go however the process ends, SIGKILL included.
#pragma once

#include <string>

#include "common/unique_fd.h"
#include "platform/types.h"

namespace quillplay::midi {

// Takes the lock of the destination known by `identity` (named `name` in diagnostics) into *held.
// kMIDINotPermitted, after one line naming the process that holds it, when another run does.
// Where no lock file can be made, says so in one line and returns noErr without a lock: the run
// is not refused for a fault of the lock's own.
OSStatus LockDestination(const std::string& name, const std::string& identity,
                         common::UniqueFd* held);

// $XDG_RUNTIME_DIR/quillplay, or without a usable XDG_RUNTIME_DIR (unset, relative), the folder
// /tmp/quillplay-UID, made private to this user.
std::string LockFolder();

}  // namespace quillplay::midi
