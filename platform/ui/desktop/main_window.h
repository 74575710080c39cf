// The program's window on the desktop, drawn from the scene the GNOME way: a header bar with the
// description's menus behind a menu button, the progress bars, where the music goes and how
// things stand, and the buttons. Every command is one action of the window, named for the
// command; its menu items, buttons and keys activate it with where they are as its target.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/model/scene.h"

namespace quillplay::ui::desktop {

class MainWindow {
 public:
  // A command as the terminal's keys send it: menu and item count from 1, 0 for none.
  struct Command {
    MenuCommand command = 0;
    UInt32 attributes = 0;
    UInt32 menu = 0;
    UInt32 item = 0;
  };
  using Sender = std::function<void(const Command&)>;

  MainWindow(GtkApplication* application, Sender send);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Makes the window look like the scene; shows it once the scene's window is shown. Only what
  // has changed is handed to GTK, so that an unchanged scene costs no redraw.
  void Update(const Scene& scene);
  // Forgets every widget without touching GTK, for a display that has gone.
  void Abandon();
  // The window once made, for an alert to stand in front of; else null.
  [[nodiscard]] GtkWindow* Window() const { return window_; }

  // What a command's action hands over when activated, and to whom.
  struct Action {
    const Sender* send = nullptr;
    MenuCommand command = 0;
  };

 private:
  struct Bar {
    GtkProgressBar* widget = nullptr;
    bool pulsing = false;
    bool sensitive = true;
    double fraction = -1;
    int percent = -1;
  };

  void Clear();  // back to no window, no actions, no accelerators
  void Build(const Scene& scene);
  void AddCommand(MenuCommand command);
  void Accelerate(const std::string& detailedAction, const std::vector<std::string>& keys);
  [[nodiscard]] GtkWidget* BuildMenuButton(const std::vector<Menu>& menus,
                                           std::vector<std::string>* keysTaken);
  [[nodiscard]] GtkWidget* BuildContent(const Scene& scene, std::vector<std::string>* keysTaken);
  void UpdateBar(Bar* bar, const ProgressBar& shown);
  void UpdateLines(const FeedbackLines& feedback);
  void StopPulsing();
  static gboolean Pulse(gpointer self);

  GtkApplication* application_;  // outlives the window
  Sender send_;
  GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels until destroyed
  std::string structure_;        // what the widgets were built from
  std::string title_;
  std::vector<Bar> bars_;
  GtkLabel* destination_ = nullptr;
  GtkLabel* status_ = nullptr;
  std::string destinationShown_;
  std::string statusShown_;
  GtkWidget* quitButton_ = nullptr;  // offered once leaving is what the user wants next
  std::string quitLabel_;
  std::map<MenuCommand, Action> actions_;  // one for each command, keyed by it
  std::vector<std::string> accelerated_;   // detailed actions given accelerators
  guint pulseSource_ = 0;
};

}  // namespace quillplay::ui::desktop
