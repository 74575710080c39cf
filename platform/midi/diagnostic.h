// Diagnostics of the MIDI service.
#pragma once

#include <string>
#include <string_view>

#include "common/report.h"

namespace quillplay::midi {

using common::Report;

// The text of an errno value, safe from any thread.
std::string ErrorText(int error);

}  // namespace quillplay::midi
