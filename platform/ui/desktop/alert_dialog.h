// A stop alert as GNOME shows one: a dialog with a title bar (so that it can be moved), a stop
// icon, the title, the explanation, what was written before it in a details area, and one button.
// To an assistive technology it is an alert dialog named by its title and described by its
// explanation.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillplay::ui::desktop {

struct AlertText {
  std::string_view title;
  std::string_view explanation;
  std::vector<std::string> details;  // oldest first; none, and there is no details area
  std::string_view button;           // with its access key marked by "_"
};

// Shown at once, modal over parent (null for none); *done becomes true when the user dismisses it
// (the button, Enter, Escape or closing it). The caller destroys it.
GtkWindow* ShowAlert(GtkApplication* application, GtkWindow* parent, const AlertText& text,
                     bool* done);

}  // namespace quillplay::ui::desktop
