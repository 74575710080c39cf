#include "ui/desktop/accessible.h"

#include <string>

namespace quillplay::ui::desktop {

void SetMnemonicLabel(GtkButton* button, std::string_view label) {
  const std::string text(label);
  gtk_button_set_label(button, text.c_str());
  std::string shown;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_' && i + 1 < label.size()) {
      ++i;  // the marked character, or the second of "__"
    }
    shown += label[i];
  }
  // The access key makes the button's label its labeller, read after the name as well.
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 shown.c_str(), -1);
}

GtkWidget* MnemonicButton(std::string_view label) {
  GtkWidget* button = gtk_button_new();
  gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
  SetMnemonicLabel(GTK_BUTTON(button), label);
  return button;
}

namespace {

// GTK reads an object that has no label and is no container by its class name.
void Unname(GtkAccessible* accessible) {
  const GtkAccessibleRole role = gtk_accessible_get_accessible_role(accessible);
  if (role == GTK_ACCESSIBLE_ROLE_WIDGET || role == GTK_ACCESSIBLE_ROLE_NONE) {
    gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
  }
}

}  // namespace

void KeepClassNamesUnread(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_IMAGE(child) || GTK_IS_SCROLLBAR(child) ||
        std::string_view(G_OBJECT_TYPE_NAME(child)) == "GtkBuiltinIcon") {
      gtk_accessible_update_state(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
      continue;
    }
    Unname(GTK_ACCESSIBLE(child));
    if (GTK_IS_STACK(child)) {
      for (GtkWidget* page = gtk_widget_get_first_child(child); page != nullptr;
           page = gtk_widget_get_next_sibling(page)) {
        gtk_accessible_update_property(GTK_ACCESSIBLE(gtk_stack_get_page(GTK_STACK(child), page)),
                                       GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
      }
    }
    KeepClassNamesUnread(child);
  }
}

}  // namespace quillplay::ui::desktop
