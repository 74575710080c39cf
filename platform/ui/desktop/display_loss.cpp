#include "ui/desktop/display_loss.h"

#include <gdk/gdk.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "common/report.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace quillplay::ui::desktop {
namespace {

std::atomic<bool> gLost{false};

#ifdef GDK_WINDOWING_X11
// Xlib ends the process itself if this returns, so it never does.
[[noreturn]] int OnConnectionLost(Display* /*display*/) {
  if (gLost.exchange(true)) {
    _exit(1);  // lost again while ending: the shutdown itself reached for the display
  }
  common::Report("the connection to the display was lost");
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): the runtime's shutdown runs from its handler
}
#endif

}  // namespace

void WatchForLostDisplay() {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    XSetIOErrorHandler(OnConnectionLost);
  }
#endif
}

bool DisplayLost() {
  return gLost.load();
}

}  // namespace quillplay::ui::desktop
