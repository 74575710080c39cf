// The program's window on the desktop, drawn from the scene: title, menu bar, progress bars and
// buttons. Menu items and buttons are actions of the window whose accelerators are the
// description's keys; activating one, or closing the window (quit), hands its command over.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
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

  // Makes the window look like the scene; shows it once the scene's window is shown.
  void Update(const Scene& scene);
  // Forgets every widget without touching GTK, for a display that has gone.
  void Abandon();
  // The window once made, for an alert to stand in front of; else null.
  [[nodiscard]] GtkWindow* Window() const { return window_; }

  // What an action hands over when activated, and to whom.
  struct Action {
    const Sender* send = nullptr;
    Command command;
  };

 private:
  void Clear();  // back to no window, no actions, no accelerators
  void Build(const Scene& scene);
  void BuildMenuBar(const std::vector<Menu>& menus, std::vector<std::string>* keysTaken);
  void BuildContent(const Scene& scene, std::vector<std::string>* keysTaken);
  void AddAction(const std::string& name, const Command& command, char key,
                 std::vector<std::string>* keysTaken);
  void UpdateBar(std::size_t index, const ProgressBar& bar);
  void StopPulsing();
  static gboolean Pulse(gpointer self);

  GtkApplication* application_;  // outlives the window
  Sender send_;
  GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels until destroyed
  std::string structure_;        // what the widgets were built from
  std::vector<GtkProgressBar*> bars_;
  std::vector<bool> pulsingBars_;
  GtkLabel* destination_ = nullptr;
  GtkLabel* status_ = nullptr;
  std::vector<std::unique_ptr<Action>> actions_;
  std::vector<std::string> accelerated_;  // actions given accelerators, cleared on rebuild
  guint pulseSource_ = 0;
};

}  // namespace quillplay::ui::desktop
