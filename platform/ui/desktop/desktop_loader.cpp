// Loads the desktop front-end's module from the bundle and gives it the window system through
// DesktopHost.
#include <dlfcn.h>

#include <string>

#include "clock/clock.h"
#include "common/guard.h"
#include "common/report.h"
#include "ui/desktop/desktop_host.h"
#include "ui/nib/nib_loader.h"
#include "ui/text/safe_text.h"
#include "ui/window_host.h"

namespace quillplay::ui {
namespace {

// The window state the desktop front-end was made for: the host's functions are plain ones, with
// no state of their own to carry it.
WindowHost* gHost = nullptr;

void SendCommand(MenuCommand command, UInt32 attributes, UInt32 menu, UInt32 item) noexcept {
  HICommand record{};
  record.attributes = attributes;
  record.commandID = command;
  record.menu.menuRef = menu;
  record.menu.menuItemIndex = static_cast<MenuItemIndex>(item);
  gHost->SendCommand(record);
}

constexpr DesktopHost kHost = {
    .current = [] { return gHost->CurrentScene(); },
    .sendCommand = SendCommand,
    .waitOnce =
        []() noexcept {
          return common::GuardedOr(false, [] { return gHost->WaitOnce(runtime::kNever); });
        },
    .quitLoop = []() noexcept { gHost->QuitLoop(); },
    .recentDiagnostics = common::RecentReports,
    .report =
        [](std::string_view text) noexcept {
          try {
            common::Report(text);
          } catch (...) {  // NOLINT(bugprone-empty-catch): out of memory, with nowhere to say so
          }
        },
};

// The module stays loaded until the process ends: GTK cannot be unloaded, and the front-end's
// code must outlive every object it made. Its path comes from the executable's own, never from the
// environment.
DesktopEntryPoint LoadEntryPoint(std::string* why) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) {
    *why = "cannot find the bundle of the running program";
    return nullptr;
  }
  // Contents/MacOS/.. is Contents: named without the "..", so that a diagnostic reads plainly.
  const std::size_t slash = folder.rfind('/');
  const std::string contents =
      slash == std::string::npos ? folder + "/.." : folder.substr(0, slash);
  const std::string path = contents + "/Frameworks/" + kDesktopModuleFile;
  dlerror();  // NOLINT(concurrency-mt-unsafe): the front-end is made on the main thread
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    const char* error = dlerror();  // NOLINT(concurrency-mt-unsafe): as above
    *why = "cannot load the desktop module: " + SafeText(error != nullptr ? error : path);
    return nullptr;
  }
  void* entry = dlsym(module, kDesktopEntryPoint);
  if (entry == nullptr) {
    *why = SafeText(path) + " is not this program's desktop module";
    return nullptr;
  }
  return reinterpret_cast<DesktopEntryPoint>(entry);
}

struct LoadedModule {
  DesktopEntryPoint entry = nullptr;
  std::string why;  // when there is no entry
};

LoadedModule Load() {
  LoadedModule loaded;
  loaded.entry = LoadEntryPoint(&loaded.why);
  return loaded;
}

}  // namespace

std::unique_ptr<FrontEnd> MakeDesktopFrontEnd(WindowHost& host, std::string* why) {
  static const LoadedModule module = Load();
  gHost = &host;
  std::unique_ptr<FrontEnd> front;
  if (module.entry == nullptr) {
    *why = module.why;
  } else if (!module.entry(&kHost, &front, why)) {
    front.reset();
  }
  return front;
}

}  // namespace quillplay::ui
