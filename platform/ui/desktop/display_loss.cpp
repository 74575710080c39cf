#include "ui/desktop/display_loss.h"

#include <gdk/gdk.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#include <wayland-client.h>
#endif

namespace quillplay::ui::desktop {
namespace {

std::atomic<bool> gLost{false};
int gWaylandFd = -1;
std::atomic<void (*)(std::string_view) noexcept> gReport{nullptr};

[[noreturn]] void EndForLostDisplay() {
  if (gLost.exchange(true)) {
    _exit(1);  // lost again while ending: the shutdown itself reached for the display
  }
  if (void (*const report)(std::string_view) noexcept = gReport.load()) {
    report("the connection to the display was lost");
  }
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): the runtime's shutdown runs from its handler
}

#ifdef GDK_WINDOWING_X11
// Xlib ends the process itself if this returns, so it never does.
[[noreturn]] int OnConnectionLost(Display* /*display*/) {
  EndForLostDisplay();
}
#endif

}  // namespace

void WatchForLostDisplay(void (*report)(std::string_view text) noexcept) {
  gReport.store(report);
  GdkDisplay* display = gdk_display_get_default();
  static_cast<void>(display);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(OnConnectionLost);
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    gWaylandFd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
  }
#endif
}

void CheckForLostDisplay(std::span<const pollfd> fds) {
  for (const pollfd& fd : fds) {
    if (fd.fd == gWaylandFd && (fd.revents & (POLLHUP | POLLERR)) != 0) {
      EndForLostDisplay();
    }
  }
}

bool DisplayLost() {
  return gLost.load();
}

}  // namespace quillplay::ui::desktop
