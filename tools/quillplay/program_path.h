// What the program needs of the path it is started by.
#pragma once

#include <string_view>

namespace quillplay::launcher {

// The executable's place inside a bundle.
inline constexpr std::string_view kBundleExecutable = "Quillplay.app/Contents/MacOS/Quillplay";

// Whether the program, started by `path` (a bundle's executable, "…/Quillplay.app/Contents/MacOS/
// Quillplay"), finds that bundle's Resource.mid: it takes the text before the first ".app" of its
// path as its bundle, and its paths must fit in 1024 bytes with their final NUL. Empty when so,
// else why not.
std::string_view WhyProgramCannotStartBy(std::string_view path);

}  // namespace quillplay::launcher
