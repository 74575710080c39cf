#include "ui/desktop/main_window.h"

#include <algorithm>
#include <cctype>

#include "ui/desktop/gobject_ptr.h"
#include "ui/desktop/text.h"

namespace quillplay::ui::desktop {
namespace {

constexpr guint kPulseMs = 100;
constexpr int kMargin = 18;
constexpr int kSpacing = 12;
constexpr int kDefaultWidth = 460;

void OnActivate(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  const auto* action = static_cast<const MainWindow::Action*>(data);
  (*action->send)(action->command);
}

// Closing the window is quitting, as Ctrl+Q is: the loop ends and the program winds down, so the
// window is not destroyed here.
gboolean OnCloseRequest(GtkWindow* /*window*/, gpointer data) {
  OnActivate(nullptr, nullptr, data);
  return TRUE;
}

// A key of the description as an accelerator, matched whatever the case; empty for none.
std::string AcceleratorFor(char key) {
  if (key <= ' ' || key > '~') {
    return {};
  }
  const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  gchar* name = gtk_accelerator_name(gdk_unicode_to_keyval(static_cast<guint32>(lower)),
                                     static_cast<GdkModifierType>(0));
  std::string accelerator = name;
  g_free(name);
  return accelerator;
}

GtkLabel* FeedbackLabel(GtkWidget* box, const char* cssClass) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  if (cssClass != nullptr) {
    gtk_widget_add_css_class(label, cssClass);
  }
  gtk_widget_set_visible(label, FALSE);
  gtk_box_append(GTK_BOX(box), label);
  return GTK_LABEL(label);
}

// An empty line is not shown, so that the layout does not keep a gap for it.
void SetFeedbackLine(GtkLabel* label, const std::string& text) {
  gtk_label_set_text(label, Displayable(text).c_str());
  gtk_widget_set_visible(GTK_WIDGET(label), text.empty() ? FALSE : TRUE);
}

std::string StructureOf(const Scene& scene) {
  std::string key;
  for (const Menu& menu : scene.menus) {
    key += "m" + menu.title + '\n';
    for (const MenuItem& item : menu.items) {
      key += "i" + item.title + '\n' + std::to_string(item.command) + item.key;
    }
  }
  key += "b" + std::to_string(scene.bars.size());
  for (const PushButton& button : scene.buttons) {
    key += "p" + button.title + '\n' + std::to_string(button.command) + button.key;
  }
  return key;
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, Sender send)
    : application_(application), send_(std::move(send)) {}

MainWindow::~MainWindow() {
  Clear();
}

void MainWindow::AddAction(const std::string& name, const Command& command, char key,
                           std::vector<std::string>* keysTaken) {
  actions_.push_back(std::make_unique<Action>(Action{&send_, command}));
  const GObjectPtr<GSimpleAction> action = Adopt(g_simple_action_new(name.c_str(), nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(OnActivate), actions_.back().get());
  g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action.get()));
  const std::string accelerator = AcceleratorFor(key);
  if (accelerator.empty() ||
      std::find(keysTaken->begin(), keysTaken->end(), accelerator) != keysTaken->end()) {
    return;
  }
  keysTaken->push_back(accelerator);
  const std::string detailed = "win." + name;
  const char* accelerators[] = {accelerator.c_str(), nullptr};
  gtk_application_set_accels_for_action(application_, detailed.c_str(), accelerators);
  accelerated_.push_back(detailed);
}

void MainWindow::Abandon() {
  window_ = nullptr;
  pulseSource_ = 0;
  accelerated_.clear();
  bars_.clear();
}

void MainWindow::Clear() {
  StopPulsing();
  if (window_ != nullptr) {
    gtk_window_destroy(window_);
    window_ = nullptr;
  }
  for (const std::string& detailed : accelerated_) {
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(application_, detailed.c_str(), none);
  }
  accelerated_.clear();
  actions_.clear();
  bars_.clear();
}

void MainWindow::Build(const Scene& scene) {
  Clear();
  structure_ = StructureOf(scene);
  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_window_set_default_size(window_, kDefaultWidth, -1);
  gtk_window_set_titlebar(window_, gtk_header_bar_new());
  actions_.push_back(std::make_unique<Action>(Action{&send_, {kHICommandQuit, 0, 0, 0}}));
  g_signal_connect(window_, "close-request", G_CALLBACK(OnCloseRequest), actions_.back().get());
  // Keys go to the menu bar first, then to the buttons, as in the terminal.
  std::vector<std::string> keysTaken;
  BuildMenuBar(scene.menus, &keysTaken);
  BuildContent(scene, &keysTaken);
}

void MainWindow::BuildMenuBar(const std::vector<Menu>& menus, std::vector<std::string>* keysTaken) {
  const GObjectPtr<GMenu> menuBar = Adopt(g_menu_new());
  for (std::size_t m = 0; m < menus.size(); ++m) {
    const GObjectPtr<GMenu> items = Adopt(g_menu_new());
    for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
      const MenuItem& item = menus[m].items[i];
      const std::string name = "item-" + std::to_string(m + 1) + "-" + std::to_string(i + 1);
      AddAction(
          name,
          {item.command, kCommandFromMenu, static_cast<UInt32>(m + 1), static_cast<UInt32>(i + 1)},
          item.key, keysTaken);
      const std::string action = "win." + name;
      g_menu_append(items.get(), MenuLabel(item.title).c_str(), action.c_str());
    }
    g_menu_append_submenu(menuBar.get(), MenuLabel(menus[m].title).c_str(),
                          G_MENU_MODEL(items.get()));
  }
  gtk_application_set_menubar(application_, G_MENU_MODEL(menuBar.get()));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_),
                                          menus.empty() ? FALSE : TRUE);
}

void MainWindow::BuildContent(const Scene& scene, std::vector<std::string>* keysTaken) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_widget_set_margin_top(content, kMargin);
  gtk_widget_set_margin_bottom(content, kMargin);
  gtk_widget_set_margin_start(content, kMargin);
  gtk_widget_set_margin_end(content, kMargin);
  for (std::size_t b = 0; b < scene.bars.size(); ++b) {
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_accessible_update_property(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_PROPERTY_LABEL, "Progress",
                                   -1);
    gtk_widget_set_valign(bar, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(bar, TRUE);
    gtk_box_append(GTK_BOX(content), bar);
    bars_.push_back(GTK_PROGRESS_BAR(bar));
  }
  // Below the bars: where the music goes and how things stand, beside the buttons.
  GtkWidget* footer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
  GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing / 2);
  gtk_widget_set_hexpand(lines, TRUE);
  gtk_widget_set_valign(lines, GTK_ALIGN_CENTER);
  destination_ = FeedbackLabel(lines, "dim-label");
  status_ = FeedbackLabel(lines, nullptr);
  gtk_box_append(GTK_BOX(footer), lines);
  for (std::size_t k = 0; k < scene.buttons.size(); ++k) {
    const PushButton& button = scene.buttons[k];
    const std::string name = "button-" + std::to_string(k + 1);
    AddAction(name, {button.command, kCommandFromControl, 0, 0}, button.key, keysTaken);
    GtkWidget* widget = gtk_button_new_with_label(Displayable(button.title).c_str());
    const std::string action = "win." + name;
    gtk_actionable_set_action_name(GTK_ACTIONABLE(widget), action.c_str());
    gtk_widget_set_valign(widget, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(footer), widget);
  }
  gtk_box_append(GTK_BOX(content), footer);
  gtk_window_set_child(window_, content);
}

void MainWindow::Update(const Scene& scene) {
  if (!scene.windowShown) {
    return;
  }
  if (window_ == nullptr || StructureOf(scene) != structure_) {
    Build(scene);
  }
  gtk_window_set_title(window_, Displayable(scene.title).c_str());
  SetFeedbackLine(destination_, scene.feedback.destination);
  SetFeedbackLine(status_, scene.feedback.status);
  pulsingBars_.assign(bars_.size(), false);
  bool pulsing = false;
  for (std::size_t b = 0; b < scene.bars.size() && b < bars_.size(); ++b) {
    UpdateBar(b, scene.bars[b]);
    pulsingBars_[b] = scene.bars[b].indeterminate && scene.bars[b].animating;
    pulsing = pulsing || pulsingBars_[b];
  }
  if (!pulsing) {
    StopPulsing();
  } else if (pulseSource_ == 0) {
    pulseSource_ = g_timeout_add(kPulseMs, &MainWindow::Pulse, this);
  }
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
    gtk_window_present(window_);
  }
}

void MainWindow::UpdateBar(std::size_t index, const ProgressBar& bar) {
  GtkProgressBar* widget = bars_[index];
  // A bar that is not animating looks stopped: dimmed, where it stands.
  gtk_widget_set_sensitive(GTK_WIDGET(widget), bar.animating ? TRUE : FALSE);
  if (bar.indeterminate) {
    return;  // pulsing, or frozen mid-pulse
  }
  const double range = static_cast<double>(bar.maximum) - bar.minimum;
  const double fraction = range > 0 ? (static_cast<double>(bar.value) - bar.minimum) / range : 0;
  gtk_progress_bar_set_fraction(widget, std::clamp(fraction, 0.0, 1.0));
}

gboolean MainWindow::Pulse(gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  for (std::size_t b = 0; b < window->bars_.size() && b < window->pulsingBars_.size(); ++b) {
    if (window->pulsingBars_[b]) {
      gtk_progress_bar_pulse(window->bars_[b]);
    }
  }
  return G_SOURCE_CONTINUE;
}

void MainWindow::StopPulsing() {
  if (pulseSource_ != 0) {
    g_source_remove(pulseSource_);
    pulseSource_ = 0;
  }
}

}  // namespace quillplay::ui::desktop
