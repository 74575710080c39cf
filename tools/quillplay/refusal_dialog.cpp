#include "refusal_dialog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/report.h"
#include "common/unique_fd.h"
#include "installed_bundle.h"
#include "ui/desktop/desktop_host.h"

namespace quillplay::launcher {
namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// As the program chooses its front-end, and only where there is no terminal to read the line on.
bool WantsDialog() {
  const std::string_view chosen = Environment("QUILLPLAY_FRONT_END");
  if (!chosen.empty() && chosen != "desktop") {
    return false;
  }
  if (Environment("WAYLAND_DISPLAY").empty() && Environment("DISPLAY").empty()) {
    return false;
  }
  const common::UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  return !terminal;
}

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ShowRefusalDialog(std::string_view song) {
  const std::vector<std::string> lines = common::RecentReports();
  if (lines.empty() || !WantsDialog()) {
    return;
  }
  const std::optional<std::string> installed = InstalledExecutable();
  if (!installed) {
    return;
  }
  // Contents/MacOS/Quillplay is beside Contents/Frameworks.
  const std::string& executable = *installed;
  const std::size_t macos = executable.rfind("/MacOS/");
  if (macos == std::string::npos) {
    return;
  }
  const std::string module = executable.substr(0, macos) + "/Frameworks/" + ui::kDesktopModuleFile;
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    return;  // no desktop module installed: the line on standard error is all there is
  }
  auto show = reinterpret_cast<ui::RefusalEntryPoint>(::dlsym(handle, ui::kRefusalEntryPoint));
  if (show == nullptr) {
    return;
  }
  // The line says why, after the program's name.
  std::string_view why = lines.back();
  if (const std::size_t named = why.find(": "); named != std::string_view::npos) {
    why.remove_prefix(named + 2);
  }
  const std::string title = "Cannot play " + std::string(FileName(song));
  static_cast<void>(show(title.c_str(), std::string(why).c_str()));
}

}  // namespace quillplay::launcher
