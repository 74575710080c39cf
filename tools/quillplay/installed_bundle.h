// Where the bundle that this command runs is installed.
#pragma once

#include <optional>
#include <string>

namespace quillplay::launcher {

// The bundle's executable, <prefix>/lib/quillplay/Quillplay.app/Contents/MacOS/Quillplay for this
// command's real place <prefix>/bin/quillplay (links resolved), or nothing after one line on
// standard error.
std::optional<std::string> InstalledExecutable();

}  // namespace quillplay::launcher
