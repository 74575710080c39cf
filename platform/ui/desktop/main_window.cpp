#include "ui/desktop/main_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ui/desktop/accessible.h"
#include "ui/desktop/gobject_ptr.h"
#include "ui/desktop/text.h"

namespace quillplay::ui::desktop {
namespace {

// As the desktop knows the program.
std::string ProgramName() {
  const char* name = g_get_application_name();
  return name != nullptr ? name : "Quillplay";
}

constexpr guint kPulseMs = 100;
constexpr int kMargin = 18;
constexpr int kSpacing = 12;
constexpr int kDefaultWidth = 460;
constexpr char kQuitAccelerator[] = "<Control>q";
constexpr char kCloseAccelerator[] = "<Control>w";
constexpr char kBarName[] = "Song played";
constexpr char kMenuButtonName[] = "Main Menu";

// Every command has one action, named for it: "quit" for the standard one, else its code.
std::string ActionName(MenuCommand command) {
  if (command == kHICommandQuit) {
    return "quit";
  }
  char name[32];
  static_cast<void>(std::snprintf(name, sizeof name, "command-%08x", command));
  return name;
}

// Where an activation comes from, as the action's target: attributes, menu and item.
GVariant* Source(UInt32 attributes, UInt32 menu, UInt32 item) {
  return g_variant_new("(uuu)", attributes, menu, item);
}

std::string Detailed(MenuCommand command, UInt32 attributes, UInt32 menu, UInt32 item) {
  const std::string action = "win." + ActionName(command);
  g_autoptr(GVariant) target = g_variant_ref_sink(Source(attributes, menu, item));
  g_autofree gchar* detailed = g_action_print_detailed_name(action.c_str(), target);
  return detailed;
}

void OnActivate(GSimpleAction* /*action*/, GVariant* parameter, gpointer data) {
  const auto* action = static_cast<const MainWindow::Action*>(data);
  MainWindow::Command command{action->command, 0, 0, 0};
  if (parameter != nullptr) {
    g_variant_get(parameter, "(uuu)", &command.attributes, &command.menu, &command.item);
  }
  (*action->send)(command);
}

// Closing the window (its close button, Ctrl+W) is quitting, as Ctrl+Q is: the loop ends and the
// program winds down, so the window is not destroyed here.
gboolean OnCloseRequest(GtkWindow* window, gpointer /*data*/) {
  gtk_widget_activate_action(GTK_WIDGET(window), "win.quit", "(uuu)", 0U, 0U, 0U);
  return TRUE;
}

// A key of the description as an accelerator, matched whatever the case; empty for none.
std::string AcceleratorFor(char key) {
  if (key <= ' ' || key > '~') {
    return {};
  }
  const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  g_autofree gchar* name = gtk_accelerator_name(gdk_unicode_to_keyval(static_cast<guint32>(lower)),
                                                static_cast<GdkModifierType>(0));
  return name;
}

// A label whose access key is the description's key where the title holds it, else its first
// letter or digit; an underscore of the title shows as written.
std::string WithMnemonic(std::string_view title, char key) {
  const std::string text = Displayable(title);
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i < text.size() && at == std::string::npos; ++i) {
    if (key != 0 && same(text[i], key)) {
      at = i;
    }
  }
  for (std::size_t i = 0; i < text.size() && at == std::string::npos; ++i) {
    if (std::isalnum(static_cast<unsigned char>(text[i])) != 0) {
      at = i;
    }
  }
  std::string label;
  for (std::size_t i = 0; i < text.size(); ++i) {
    label += i == at ? "_" : "";
    label += text[i];
    label += text[i] == '_' ? "_" : "";
  }
  return label;
}

// One line that never makes the window wider or taller: a long name is cut in the middle, and the
// whole of it is in the tooltip and the accessible description.
GtkLabel* FeedbackLabel(GtkWidget* box, const char* cssClass, PangoEllipsizeMode ellipsize,
                        GtkAccessibleRole role) {
  GtkWidget* label = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role", role, nullptr));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(label), ellipsize);
  gtk_label_set_width_chars(GTK_LABEL(label), 1);
  if (cssClass != nullptr) {
    gtk_widget_add_css_class(label, cssClass);
  }
  gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
  gtk_box_append(GTK_BOX(box), label);
  return GTK_LABEL(label);
}

// Made safe to show; the label keeps its height when the line is empty. Its accessible name is
// set with its text, so that every change is told as a change of name (an empty label would
// otherwise be named for its class).
void SetLine(GtkLabel* label, std::string* shown, const std::string& text) {
  if (text == *shown) {
    return;
  }
  *shown = text;
  const std::string safe = Displayable(text);
  gtk_label_set_text(label, safe.c_str());
  gtk_widget_set_tooltip_text(GTK_WIDGET(label), safe.empty() ? nullptr : safe.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_LABEL, safe.c_str(),
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, safe.c_str(), -1);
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

bool HasQuitButton(const Scene& scene) {
  return std::any_of(scene.buttons.begin(), scene.buttons.end(),
                     [](const PushButton& button) { return button.command == kHICommandQuit; });
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, Sender send)
    : application_(application), send_(std::move(send)) {}

MainWindow::~MainWindow() {
  Clear();
}

void MainWindow::AddCommand(MenuCommand command) {
  const auto [entry, added] = actions_.try_emplace(command, Action{&send_, command});
  if (!added) {
    return;
  }
  const GObjectPtr<GSimpleAction> action =
      Adopt(g_simple_action_new(ActionName(command).c_str(), G_VARIANT_TYPE("(uuu)")));
  g_signal_connect(action.get(), "activate", G_CALLBACK(OnActivate), &entry->second);
  g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action.get()));
}

void MainWindow::Accelerate(const std::string& detailedAction,
                            const std::vector<std::string>& keys) {
  if (keys.empty()) {
    return;
  }
  std::vector<const char*> accelerators;
  accelerators.reserve(keys.size() + 1);
  for (const std::string& key : keys) {
    accelerators.push_back(key.c_str());
  }
  accelerators.push_back(nullptr);
  gtk_application_set_accels_for_action(application_, detailedAction.c_str(), accelerators.data());
  accelerated_.push_back(detailedAction);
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
  destination_ = nullptr;
  status_ = nullptr;
  quitButton_ = nullptr;
  title_.clear();
  destinationShown_.clear();
  statusShown_.clear();
  quitLabel_.clear();
}

void MainWindow::Build(const Scene& scene) {
  Clear();
  structure_ = StructureOf(scene);
  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_window_set_default_size(window_, kDefaultWidth, -1);
  AddCommand(kHICommandQuit);  // closing the window quits, whatever the description holds
  g_signal_connect(window_, "close-request", G_CALLBACK(OnCloseRequest), nullptr);
  // Keys go to the menus first, then to the buttons, as in the terminal.
  std::vector<std::string> keysTaken;
  GtkWidget* header = gtk_header_bar_new();
  if (!scene.menus.empty()) {
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), BuildMenuButton(scene.menus, &keysTaken));
  }
  gtk_window_set_titlebar(window_, header);
  gtk_window_set_child(window_, BuildContent(scene, &keysTaken));
  // Ctrl+Q quits, shown beside the menu's Quit where there is one; Ctrl+W closes the window.
  const bool menuQuits = std::any_of(scene.menus.begin(), scene.menus.end(), [](const Menu& menu) {
    return std::any_of(menu.items.begin(), menu.items.end(),
                       [](const MenuItem& item) { return item.command == kHICommandQuit; });
  });
  if (menuQuits) {
    Accelerate(Detailed(kHICommandQuit, 0, 0, 0), {kCloseAccelerator});
  } else {
    Accelerate(Detailed(kHICommandQuit, 0, 0, 0), {kQuitAccelerator, kCloseAccelerator});
  }
  KeepClassNamesUnread(GTK_WIDGET(window_));
}

GtkWidget* MainWindow::BuildMenuButton(const std::vector<Menu>& menus,
                                       std::vector<std::string>* keysTaken) {
  const GObjectPtr<GMenu> model = Adopt(g_menu_new());
  bool quitShown = false;
  for (std::size_t m = 0; m < menus.size(); ++m) {
    const GObjectPtr<GMenu> items = Adopt(g_menu_new());
    for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
      const MenuItem& item = menus[m].items[i];
      AddCommand(item.command);
      const auto menu = static_cast<UInt32>(m + 1);
      const auto index = static_cast<UInt32>(i + 1);
      const GObjectPtr<GMenuItem> entry =
          Adopt(g_menu_item_new(WithMnemonic(item.title, item.key).c_str(), nullptr));
      const std::string action = "win." + ActionName(item.command);
      g_menu_item_set_action_and_target_value(entry.get(), action.c_str(),
                                              Source(kCommandFromMenu, menu, index));
      g_menu_append_item(items.get(), entry.get());
      std::vector<std::string> keys;
      if (item.command == kHICommandQuit && !quitShown) {
        quitShown = true;
        keys.emplace_back(kQuitAccelerator);
      }
      const std::string key = AcceleratorFor(item.key);
      if (!key.empty() &&
          std::find(keysTaken->begin(), keysTaken->end(), key) == keysTaken->end()) {
        keysTaken->push_back(key);
        keys.push_back(key);
      }
      Accelerate(Detailed(item.command, kCommandFromMenu, menu, index), keys);
    }
    // One menu is the menu button's; more are submenus of it, by their titles.
    if (menus.size() == 1) {
      g_menu_append_section(model.get(), nullptr, G_MENU_MODEL(items.get()));
    } else {
      g_menu_append_submenu(model.get(), MenuLabel(menus[m].title).c_str(),
                            G_MENU_MODEL(items.get()));
    }
  }
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(model.get()));
  gtk_menu_button_set_primary(GTK_MENU_BUTTON(button), TRUE);  // F10 opens it
  gtk_widget_set_tooltip_text(button, kMenuButtonName);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 kMenuButtonName, -1);
  if (GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(button))) {
    const std::string name = Displayable(menus.size() == 1 ? menus[0].title : kMenuButtonName);
    gtk_accessible_update_property(GTK_ACCESSIBLE(popover), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
  }
  return button;
}

GtkWidget* MainWindow::BuildContent(const Scene& scene, std::vector<std::string>* keysTaken) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_widget_set_margin_top(content, kMargin);
  gtk_widget_set_margin_bottom(content, kMargin);
  gtk_widget_set_margin_start(content, kMargin);
  gtk_widget_set_margin_end(content, kMargin);
  for (std::size_t b = 0; b < scene.bars.size(); ++b) {
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_accessible_update_property(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_PROPERTY_LABEL, kBarName,
                                   -1);
    gtk_widget_set_valign(bar, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(bar, TRUE);
    gtk_box_append(GTK_BOX(content), bar);
    bars_.push_back({GTK_PROGRESS_BAR(bar)});
  }
  // Where the music goes and how things stand: each one line, always there.
  GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing / 2);
  destination_ =
      FeedbackLabel(lines, "dim-label", PANGO_ELLIPSIZE_MIDDLE, GTK_ACCESSIBLE_ROLE_LABEL);
  status_ = FeedbackLabel(lines, nullptr, PANGO_ELLIPSIZE_END, GTK_ACCESSIBLE_ROLE_STATUS);
  gtk_box_append(GTK_BOX(content), lines);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing / 2);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  if (!HasQuitButton(scene)) {
    quitButton_ = MnemonicButton(WithMnemonic("Quit", 'q'));
    const std::string action = "win." + ActionName(kHICommandQuit);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(quitButton_), action.c_str());
    gtk_actionable_set_action_target_value(GTK_ACTIONABLE(quitButton_),
                                           Source(kCommandFromControl, 0, 0));
    gtk_widget_add_css_class(quitButton_, "suggested-action");
    gtk_widget_set_visible(quitButton_, FALSE);
    gtk_box_append(GTK_BOX(buttons), quitButton_);
  }
  for (const PushButton& button : scene.buttons) {
    AddCommand(button.command);
    GtkWidget* widget = MnemonicButton(WithMnemonic(button.title, button.key));
    const std::string action = "win." + ActionName(button.command);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(widget), action.c_str());
    gtk_actionable_set_action_target_value(GTK_ACTIONABLE(widget),
                                           Source(kCommandFromControl, 0, 0));
    gtk_box_append(GTK_BOX(buttons), widget);
    const std::string key = AcceleratorFor(button.key);
    if (!key.empty() && std::find(keysTaken->begin(), keysTaken->end(), key) == keysTaken->end()) {
      keysTaken->push_back(key);
      Accelerate(Detailed(button.command, kCommandFromControl, 0, 0), {key});
    }
  }
  gtk_box_append(GTK_BOX(content), buttons);
  return content;
}

void MainWindow::Update(const Scene& scene) {
  if (!scene.windowShown) {
    return;
  }
  if (window_ == nullptr || StructureOf(scene) != structure_) {
    Build(scene);
  }
  // As GNOME titles a document: the file playing, then the program.
  const std::string title = scene.feedback.playingName.empty()
                                ? scene.title
                                : scene.feedback.playingName + " \u2014 " + ProgramName();
  if (title != title_) {
    title_ = title;
    gtk_window_set_title(window_, Displayable(title_).c_str());
  }
  UpdateLines(scene.feedback);
  bool pulsing = false;
  for (std::size_t b = 0; b < scene.bars.size() && b < bars_.size(); ++b) {
    UpdateBar(&bars_[b], scene.bars[b]);
    pulsing = pulsing || bars_[b].pulsing;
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

void MainWindow::UpdateLines(const FeedbackLines& feedback) {
  std::string destination;
  if (!feedback.destinationName.empty()) {
    const std::string playing = feedback.playingText.empty() ? "" : feedback.playingText + " ";
    destination =
        (feedback.songEnded ? "Played " : "Playing ") + playing + "to " + feedback.destinationName;
  }
  SetLine(destination_, &destinationShown_, destination);
  SetLine(status_, &statusShown_, feedback.windowStatus);
  if (quitButton_ == nullptr) {
    return;
  }
  // Once the display has stopped or the program is ending, leaving is what comes next; while a
  // SysEx is being finished, quitting again gives it up.
  std::string label;
  if (feedback.ending) {
    label = feedback.abandoning ? "" : "Give Up";
  } else if (feedback.displayStopped) {
    label = "Quit";
  }
  if (label == quitLabel_) {
    return;
  }
  quitLabel_ = label;
  gtk_widget_set_visible(quitButton_, label.empty() ? FALSE : TRUE);
  if (!label.empty()) {
    SetMnemonicLabel(GTK_BUTTON(quitButton_), WithMnemonic(label, 0));
    gtk_window_set_default_widget(window_, quitButton_);
  }
}

void MainWindow::UpdateBar(Bar* bar, const ProgressBar& shown) {
  // A bar that is not animating looks stopped: dimmed, where it stands.
  if (bar->sensitive != shown.animating) {
    bar->sensitive = shown.animating;
    gtk_widget_set_sensitive(GTK_WIDGET(bar->widget), shown.animating ? TRUE : FALSE);
  }
  bar->pulsing = shown.indeterminate && shown.animating;
  if (shown.indeterminate) {
    return;  // pulsing, or frozen mid-pulse
  }
  const double range = static_cast<double>(shown.maximum) - shown.minimum;
  const double fraction = std::clamp(
      range > 0 ? (static_cast<double>(shown.value) - shown.minimum) / range : 0.0, 0.0, 1.0);
  if (fraction == bar->fraction) {
    return;
  }
  bar->fraction = fraction;
  gtk_progress_bar_set_fraction(bar->widget, fraction);
  // GTK 4.8 tells assistive technologies of no change of value, only of names and descriptions:
  // the description says how far it is, in whole percent, so that a screen reader hears it move.
  const int percent = static_cast<int>(fraction * 100);
  if (percent != bar->percent) {
    bar->percent = percent;
    const std::string said = std::to_string(percent) + " % played";
    gtk_accessible_update_property(GTK_ACCESSIBLE(bar->widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   said.c_str(), -1);
  }
}

gboolean MainWindow::Pulse(gpointer self) {
  for (const Bar& bar : static_cast<MainWindow*>(self)->bars_) {
    if (bar.pulsing) {
      gtk_progress_bar_pulse(bar.widget);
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
