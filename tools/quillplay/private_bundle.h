// A bundle of this user's own for a song given on the command line, so that the installed bundle is
// never written to. The program finds Resource.mid from the path it is started by, so it is started
// by a path inside the private bundle; its interface description still comes from the installed
// bundle, next to the executable that really runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quillplay::launcher {

// Removes the private bundles of earlier runs that were killed before they could remove their own.
// A bundle still in use is locked by its cleaner and kept.
void RemoveStaleBundles();

// Makes a private bundle (mode 0700, under $XDG_RUNTIME_DIR, else $TMPDIR or /tmp) whose
// Resource.mid holds `song`, the bytes that were checked, whatever becomes of the file they came
// from; and a cleaner process that removes it once this process, or the program it becomes, has
// ended, however it ends. Returns the path to start the program by, or nothing after one line on
// standard error.
std::optional<std::string> MakePrivateBundle(std::span<const std::uint8_t> song);

}  // namespace quillplay::launcher
