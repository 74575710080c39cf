// Text from the application, made safe to show: valid UTF-8 as it is, every other byte, every
// control character and every character the terminal cannot show as \xNN, so that nothing can move
// the cursor or break a line, and every character's width in columns is known.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillplay::ui {

std::string SafeText(std::string_view bytes);

// The display columns SafeText's result takes: two for a wide character (CJK, most emoji), none
// for a combining mark, one for the rest.
std::size_t ColumnsOf(std::string_view safeText);

// The longest start of safe text that takes at most `columns` columns, with the combining marks
// that follow its last character.
std::string_view FitColumns(std::string_view safeText, std::size_t columns);

// A name from a file or a caller, for a diagnostic: in double quotes, made safe, and cut short
// when long.
std::string Quoted(std::string_view name);

}  // namespace quillplay::ui
