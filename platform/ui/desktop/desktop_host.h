// The seam between the program and the desktop front-end, which is a module loaded at run time
// from the bundle's Frameworks folder so that the program itself never links GTK. The module
// shares no symbols with the program: it reaches the window system only through this interface's
// virtual calls, and the program reaches it only through its one entry point.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "ui/front_end.h"
#include "ui/model/scene.h"

namespace quillplay::ui {

// A table of plain functions, so that it can never be destroyed while the front-end, which is
// ended at the process's exit, still calls it.
struct DesktopHost {
  Scene (*current)();
  // Sends a command down the same chain as the terminal's keys; menu and item count from 1, and
  // are 0 for a command that comes from no menu.
  void (*sendCommand)(MenuCommand command, UInt32 attributes, UInt32 menu, UInt32 item) noexcept;
  // One wait of the program's event loop, which drives the front-end's main context: for a
  // nested loop (an alert). True when the user quit by a signal meanwhile; quitLoop then makes
  // the event loop return as soon as it runs.
  bool (*waitOnce)() noexcept;
  void (*quitLoop)() noexcept;
  // The diagnostic lines written so far, oldest first: the real cause behind an alert.
  std::vector<std::string> (*recentDiagnostics)();
  // Writes a diagnostic line as the program's own: the module keeps no diagnostics of its own, so
  // that every line is among the recent ones.
  void (*report)(std::string_view text) noexcept;
};

// The module's entry point, by this name. It makes the front-end on an open display, or returns
// false with the reason in *why.
inline constexpr char kDesktopEntryPoint[] = "QuillplayMakeDesktopFrontEnd_1";
using DesktopEntryPoint = bool (*)(const DesktopHost* host, std::unique_ptr<FrontEnd>* out,
                                   std::string* why);

inline constexpr char kDesktopModuleFile[] = "libquillplay-desktop.so";

// A second entry point, for the launcher, which refuses a file before the program runs: shows a
// stop alert with that title and explanation (valid or not UTF-8) and a Close button on the
// display, and returns once it is dismissed; false, and nothing shown, without a display.
inline constexpr char kRefusalEntryPoint[] = "QuillplayShowRefusal_1";
using RefusalEntryPoint = bool (*)(const char* title, const char* explanation);

}  // namespace quillplay::ui
