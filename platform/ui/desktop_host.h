// The seam between the program and the desktop front-end, which is a module loaded at run time
// from the bundle's Frameworks folder so that the program itself never links GTK. The module
// shares no symbols with the program: it reaches the window system only through this interface's
// virtual calls, and the program reaches it only through its one entry point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "ui/front_end.h"
#include "ui/scene.h"

namespace quillplay::ui {

class DesktopHost {
 public:
  DesktopHost() = default;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;
  virtual ~DesktopHost() = default;

  [[nodiscard]] virtual Scene Current() const = 0;
  // Sends a command down the same chain as the terminal's keys; menu and item count from 1, and
  // are 0 for a command that comes from no menu.
  virtual void SendCommand(MenuCommand command, UInt32 attributes, UInt32 menu,
                           UInt32 item) noexcept = 0;
  // Readable when a quitting signal may have arrived; TakeQuitSignal tells whether one has, and
  // QuitLoop makes the event loop return as soon as it runs.
  [[nodiscard]] virtual std::vector<int> QuitFds() const = 0;
  virtual bool TakeQuitSignal() noexcept = 0;
  virtual void QuitLoop() noexcept = 0;
  // The diagnostic lines written so far, oldest first: the real cause behind an alert.
  [[nodiscard]] virtual std::vector<std::string> RecentDiagnostics() const = 0;
};

// The module's entry point, by this name. It makes the front-end on an open display, or returns
// false with the reason in *why. The host outlives the front-end's use of it, but not the
// front-end's destructor, which therefore must not call it.
inline constexpr char kDesktopEntryPoint[] = "QuillplayMakeDesktopFrontEnd_1";
using DesktopEntryPoint = bool (*)(DesktopHost* host, std::unique_ptr<FrontEnd>* out,
                                   std::string* why);

inline constexpr char kDesktopModuleFile[] = "libquillplay-desktop.so";

}  // namespace quillplay::ui
