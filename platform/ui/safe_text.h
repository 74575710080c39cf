// Text from the application, made safe to show: valid UTF-8 as it is, every other byte and every
// control character as \xNN, so that nothing can move the cursor or break a line.
#pragma once

#include <string>
#include <string_view>

namespace quillplay::ui {

std::string SafeText(std::string_view bytes);

// The number of terminal columns SafeText's result takes (one per character).
std::size_t ColumnsOf(std::string_view safeText);

// A name from a file or a caller, for a diagnostic: in double quotes, made safe, and cut short
// when long.
std::string Quoted(std::string_view name);

}  // namespace quillplay::ui
