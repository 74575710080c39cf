// The display columns a character takes on a terminal, whatever the process's locale.
#pragma once

namespace quillplay::ui {

// 0 for a combining mark or another zero-width character, 1 or 2 for a printable one, -1 for a
// character that is not printable (a control, an unassigned code point).
int CharacterColumns(char32_t character);

}  // namespace quillplay::ui
