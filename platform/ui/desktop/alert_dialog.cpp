/*
 * Builds and presents a modal stop alert, then returns without waiting for an answer. The button,
 * the title bar and Escape all end in one of two small callbacks that set the caller's flag;
 * nothing here destroys the dialog. The caller therefore runs the main context until the flag is
 * true and then destroys the window, and the flag must live until then. Text passes through
 * Displayable before GTK gets it, and the accessibility pass comes once the widgets are all in
 * place.
 */
#include "ui/desktop/alert_dialog.h"

#include "ui/desktop/accessible.h"
#include "ui/desktop/text.h"

namespace quillplay::ui::desktop {
namespace {

constexpr int kMargin = 24;
constexpr int kSpacing = 12;
constexpr int kIconSize = 48;
// Counted in characters, unlike the pixel sizes above: longer text wraps instead of widening the
// dialog.
constexpr int kTextWidthChars = 40;

void OnDismiss(GtkButton* /*button*/, gpointer done) {
  *static_cast<bool*>(done) = true;
}

// Escape arrives here too, through the window.close action, as does the title bar's close button.
gboolean OnCloseRequest(GtkWindow* /*window*/, gpointer done) {
  *static_cast<bool*>(done) = true;
  return TRUE;  // destroyed by the caller, once it is done
}

// Text that can be selected with the mouse but is no stop for Tab, which goes to the button.
GtkWidget* Label(std::string_view text, const char* cssClass, bool selectable) {
  GtkWidget* label = gtk_label_new(Displayable(text).c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  // Breaks inside a word when it is too long for a line, as a file path may be.
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidthChars);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), selectable ? TRUE : FALSE);
  // Must follow the call that makes the label selectable, because GTK makes such a label
  // focusable.
  gtk_widget_set_focusable(label, FALSE);
  if (cssClass != nullptr) {
    gtk_widget_add_css_class(label, cssClass);
  }
  return label;
}

// The theme's own colour for errors, so that the icon reads as a stop sign in light and dark.
void StyleStopIcon(GtkWidget* icon) {
  // The static initialiser runs once, so further alerts do not add the provider again. The display
  // must be open by the first call.
  static GtkCssProvider* provider = [] {
    GtkCssProvider* made = gtk_css_provider_new();  // kept for the process's life
    gtk_css_provider_load_from_data(made, ".stop-icon { color: @error_color; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(made),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return made;
  }();
  static_cast<void>(provider);
  gtk_widget_add_css_class(icon, "stop-icon");
  // The icon is decoration to a screen reader, which has the dialog's role and text instead.
  gtk_accessible_update_state(GTK_ACCESSIBLE(icon), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

// The diagnostic lines, which say what really went wrong, or null when there are none.
GtkWidget* Details(const std::vector<std::string>& lines) {
  if (lines.empty()) {
    return nullptr;
  }
  std::string text;
  for (const std::string& line : lines) {
    // The line break goes between lines only: "a" and "b" give "a", a break, "b", with none at the
    // end.
    text += (text.empty() ? "" : "\n") + line;
  }
  GtkWidget* expander = gtk_expander_new_with_mnemonic("_Details");
  // The name is given without the underscore that marks the access key.
  gtk_accessible_update_property(GTK_ACCESSIBLE(expander), GTK_ACCESSIBLE_PROPERTY_LABEL, "Details",
                                 -1);
  gtk_expander_set_expanded(GTK_EXPANDER(expander), TRUE);
  gtk_expander_set_child(GTK_EXPANDER(expander), Label(text, "monospace", true));
  return expander;
}

}  // namespace

GtkWindow* ShowAlert(GtkApplication* application, GtkWindow* parent, const AlertText& text,
                     bool* done) {
  const std::string title = Displayable(text.title);
  const std::string explanation = Displayable(text.explanation);
  // Made with g_object_new because the accessible role has to be given at construction; it cannot
  // be changed once set.
  auto* dialog = GTK_WINDOW(
      g_object_new(GTK_TYPE_WINDOW, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
  // ShowRefusal has no application and passes null.
  if (application != nullptr) {
    gtk_window_set_application(dialog, application);
  }
  gtk_window_set_title(dialog, title.c_str());
  gtk_window_set_modal(dialog, TRUE);
  gtk_window_set_transient_for(dialog, parent);
  gtk_window_set_resizable(dialog, FALSE);
  gtk_widget_add_css_class(GTK_WIDGET(dialog), "dialog");
  gtk_widget_add_css_class(GTK_WIDGET(dialog), "message");
  gtk_accessible_update_property(GTK_ACCESSIBLE(dialog), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 explanation.c_str(), -1);
  // A title bar of its own, drawn by GTK, so that it can be moved as any dialog can; the title is
  // in the body, and not said twice.
  GtkWidget* header = gtk_header_bar_new();
  // The empty box takes the place of the label that the header bar would otherwise draw from the
  // window's title.
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header),
                                  gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_widget_add_css_class(header, "flat");
  gtk_window_set_titlebar(dialog, header);
  g_signal_connect(dialog, "close-request", G_CALLBACK(OnCloseRequest), done);

  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing * 2);
  gtk_widget_set_margin_top(body, kMargin);
  gtk_widget_set_margin_bottom(body, kMargin);
  gtk_widget_set_margin_start(body, kMargin);
  gtk_widget_set_margin_end(body, kMargin);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(icon), kIconSize);
  StyleStopIcon(icon);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(body), icon);

  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  // The original text is passed, not the local copy, since Label runs Displayable itself.
  gtk_box_append(GTK_BOX(texts), Label(text.title, "title-3", false));
  gtk_box_append(GTK_BOX(texts), Label(text.explanation, nullptr, true));
  if (GtkWidget* details = Details(text.details)) {
    gtk_box_append(GTK_BOX(texts), details);
  }
  GtkWidget* button = MnemonicButton(text.button);
  gtk_widget_set_halign(button, GTK_ALIGN_END);
  gtk_widget_set_margin_top(button, kSpacing);
  g_signal_connect(button, "clicked", G_CALLBACK(OnDismiss), done);
  gtk_box_append(GTK_BOX(texts), button);
  gtk_box_append(GTK_BOX(body), texts);
  gtk_window_set_child(dialog, body);
  // Makes Enter press the button.
  gtk_window_set_default_widget(dialog, button);

  // The shortcut asks the window to close rather than setting the flag itself, so Escape takes the
  // same path through OnCloseRequest. The window owns the controller once it is added.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(dialog), keys);

  // Walks the widgets that exist now, so it has to come after the last one is added.
  KeepClassNamesUnread(GTK_WIDGET(dialog));
  // Starts the keyboard at the button and not at the details expander, which comes before it.
  gtk_window_set_focus(dialog, button);
  gtk_window_present(dialog);
  return dialog;
}

}  // namespace quillplay::ui::desktop
