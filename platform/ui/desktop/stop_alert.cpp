#include "ui/desktop/stop_alert.h"

#include <string>
#include <vector>

#include "ui/desktop/text.h"

namespace quillplay::ui::desktop {
namespace {

constexpr int kMargin = 24;
constexpr int kSpacing = 12;
constexpr int kIconSize = 48;
constexpr int kTextWidthChars = 40;

struct AlertState {
  bool done = false;
};

void OnDismiss(GtkButton* /*button*/, gpointer state) {
  static_cast<AlertState*>(state)->done = true;
}

gboolean OnCloseRequest(GtkWindow* /*window*/, gpointer state) {
  static_cast<AlertState*>(state)->done = true;
  return TRUE;  // destroyed by RunStopAlert, once it is done
}

GtkWidget* Label(std::string_view text, const char* cssClass, bool selectable) {
  GtkWidget* label = gtk_label_new(Displayable(text).c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidthChars);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), selectable ? TRUE : FALSE);
  if (cssClass != nullptr) {
    gtk_widget_add_css_class(label, cssClass);
  }
  return label;
}

// The theme's own colour for errors, so that the icon reads as a stop sign in light and dark.
void StyleStopIcon(GtkWidget* icon) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* made = gtk_css_provider_new();  // kept for the process's life
    gtk_css_provider_load_from_data(made, ".stop-icon { color: @error_color; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(made),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return made;
  }();
  static_cast<void>(provider);
  gtk_widget_add_css_class(icon, "stop-icon");
}

// The diagnostic lines, which say what really went wrong, or null when there are none.
GtkWidget* Details(const std::vector<std::string>& lines) {
  if (lines.empty()) {
    return nullptr;
  }
  std::string text;
  for (const std::string& line : lines) {
    text += (text.empty() ? "" : "\n") + line;
  }
  GtkWidget* label = Label(text, "monospace", true);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  GtkWidget* expander = gtk_expander_new("Details");
  gtk_expander_set_expanded(GTK_EXPANDER(expander), TRUE);
  gtk_expander_set_child(GTK_EXPANDER(expander), label);
  return expander;
}

}  // namespace

void RunStopAlert(GtkApplication* application, GtkWindow* parent, const DesktopHost* host,
                  std::string_view title, std::string_view explanation) {
  AlertState state;

  GtkWindow* dialog = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(dialog, application);
  gtk_window_set_title(dialog, Displayable(title).c_str());
  gtk_window_set_modal(dialog, TRUE);
  gtk_window_set_transient_for(dialog, parent);
  gtk_window_set_resizable(dialog, FALSE);
  gtk_widget_add_css_class(GTK_WIDGET(dialog), "dialog");
  gtk_widget_add_css_class(GTK_WIDGET(dialog), "message");
  // An alert has no title bar of its own: the title is in its body.
  GtkWidget* noTitleBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(noTitleBar, FALSE);
  gtk_window_set_titlebar(dialog, noTitleBar);
  g_signal_connect(dialog, "close-request", G_CALLBACK(OnCloseRequest), &state);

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
  gtk_box_append(GTK_BOX(texts), Label(title, "title-3", false));
  gtk_box_append(GTK_BOX(texts), Label(explanation, nullptr, true));
  if (GtkWidget* details = Details(host->recentDiagnostics())) {
    gtk_box_append(GTK_BOX(texts), details);
  }
  GtkWidget* button = gtk_button_new_with_label("Quit");
  gtk_widget_set_halign(button, GTK_ALIGN_END);
  gtk_widget_set_margin_top(button, kSpacing);
  g_signal_connect(button, "clicked", G_CALLBACK(OnDismiss), &state);
  gtk_box_append(GTK_BOX(texts), button);
  gtk_box_append(GTK_BOX(body), texts);
  gtk_window_set_child(dialog, body);
  gtk_window_set_default_widget(dialog, button);

  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(dialog), keys);

  gtk_window_set_focus(dialog, button);  // not a label, whose text would show selected
  gtk_window_present(dialog);
  // The program's own wait, which dispatches the main context and sees the quitting signals.
  while (!state.done) {
    if (host->waitOnce()) {
      host->quitLoop();  // the user is quitting: the alert goes, and so will the loop
      state.done = true;
    }
  }
  gtk_window_destroy(dialog);
  gdk_display_flush(gdk_display_get_default());
}

}  // namespace quillplay::ui::desktop
