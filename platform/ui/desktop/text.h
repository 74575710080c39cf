// Text from the description or the program, made fit for GTK, which takes valid UTF-8 only.
#pragma once

#include <string>
#include <string_view>

namespace quillplay::ui::desktop {

// Valid UTF-8 as it is; anything else with replacement characters.
std::string Displayable(std::string_view text);

// For a menu, whose labels read "_" as a mnemonic: each one doubled, so it shows as written.
std::string MenuLabel(std::string_view text);

}  // namespace quillplay::ui::desktop
