/*
 * Decides by string arithmetic alone, without touching the file system, whether a bundle path
 * would work, and returns the reason if not.
 */
#include "program_path.h"

#include <cstddef>

namespace quillplay::launcher {
namespace {

constexpr std::size_t kPathLimit = 1024;  // with the final NUL
constexpr std::string_view kResourceSuffix = ".app/Contents/Resources/Resource.mid";

}  // namespace

std::string_view WhyProgramCannotStartBy(std::string_view path) {
  if (!path.ends_with(kBundleExecutable)) {
    return "it is not a bundle's executable";
  }
  const std::size_t marker =
      path.size() - kBundleExecutable.size() + std::string_view("Quillplay").size();
  if (path.find(".app") != marker) {
    return "its path holds \".app\" before the bundle's, and the program would take the text "
           "before it for its bundle";
  }
  // The resource path is the longer one, 36 bytes from the marker against 29, so an executable
  // path of up to 1016 bytes passes.
  if (path.size() >= kPathLimit || marker + kResourceSuffix.size() >= kPathLimit) {
    return "its path is too long for the program (1023 bytes at most)";
  }
  return {};
}

}  // namespace quillplay::launcher
