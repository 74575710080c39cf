// The stop alert as a modal dialog: a stop icon, the title, the explanation, the diagnostic lines
// written before it in a details area, and one button.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "ui/desktop/desktop_host.h"

namespace quillplay::ui::desktop {

// Returns once the user dismisses it (the button, Enter, Escape or closing it), or once a quitting
// signal arrives, which also ends the event loop.
void RunStopAlert(GtkApplication* application, GtkWindow* parent, const DesktopHost* host,
                  std::string_view title, std::string_view explanation);

}  // namespace quillplay::ui::desktop
