#include "ui/desktop/renderer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quillplay::ui::desktop {

bool HasGraphicsProcessor(const std::string& driFolder, const std::string& nvidiaDevice) {
  if (::access(nvidiaDevice.c_str(), R_OK | W_OK) == 0) {
    return true;
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(driFolder, error)) {
    if (entry.path().filename().string().starts_with("renderD") &&
        ::access(entry.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

void ChooseRenderer() {
  // NOLINTBEGIN(concurrency-mt-unsafe): before GTK starts, on the main thread, while no other
  // thread reads the environment
  if (std::getenv("GSK_RENDERER") == nullptr && !HasGraphicsProcessor()) {
    ::setenv("GSK_RENDERER", "cairo", 0);
  }
  // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace quillplay::ui::desktop
