// Diagnostics of the MIDI service.
#pragma once

#include "common/errno_text.h"
#include "common/report.h"

namespace quillplay::midi {

using common::ErrnoText;
using common::Report;

}  // namespace quillplay::midi
