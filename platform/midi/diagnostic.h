// One line on standard error, prefixed with the program's name.
#pragma once

#include <string>
#include <string_view>

namespace quillplay::midi {

void Report(std::string_view text);

// The text of an errno value, safe from any thread.
std::string ErrorText(int error);

}  // namespace quillplay::midi
