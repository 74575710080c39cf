// GDK ends the process at once (_exit) when the X server or the Wayland compositor goes away,
// which would leave notes sounding and a SysEx cut short. Here the program ends through its own
// exit instead, which switches the notes off and delivers what was handed over; from then on
// nothing may touch GTK.
#pragma once

#include <poll.h>

#include <span>
#include <string_view>

namespace quillplay::ui::desktop {

// After gtk_init, on the display GDK opened; the loss is told through `report`.
void WatchForLostDisplay(void (*report)(std::string_view text) noexcept);

// With what poll found, before GLib sees it: a hung-up Wayland connection ends the program here.
void CheckForLostDisplay(std::span<const pollfd> fds);

// The display has gone: GTK must not be called again.
bool DisplayLost();

}  // namespace quillplay::ui::desktop
