// What assistive technologies read of the widgets, where GTK 4.8 would read too much or a class
// name.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace quillplay::ui::desktop {

// label: valid UTF-8 with its access key marked by "_" ("__" for an underscore). The button is
// named for the label as it shows: GTK 4.8 would read the label a second time after its name.
GtkWidget* MnemonicButton(std::string_view label);
void SetMnemonicLabel(GtkButton* button, std::string_view label);

// Everything below widget that GTK would name by its class (a menu's inner parts, an expander's
// arrow, a menu button's image) is given an empty name, or left out where it is only decoration.
void KeepClassNamesUnread(GtkWidget* widget);

}  // namespace quillplay::ui::desktop
