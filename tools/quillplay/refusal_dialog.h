// A file refused before the program runs, told in a dialog where nobody reads standard error: when
// started from a file manager or a desktop's menu (no controlling terminal) on a display.
#pragma once

#include <string_view>

namespace quillplay::launcher {

// After the refusal's line: the dialog comes from the installed bundle's desktop module. Does
// nothing where that line is seen, or where the front-end chosen is not the desktop.
void ShowRefusalDialog(std::string_view song);

}  // namespace quillplay::launcher
