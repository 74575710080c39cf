// What a front-end may ask of the window system: the one way from a front-end to the window
// state, handed to it when it is made. The desktop module reaches it through DesktopHost's table.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui.h"
#include "ui/model/feedback_lines.h"
#include "ui/model/handles.h"
#include "ui/model/scene.h"
#include "ui/nib/nib_loader.h"

namespace quillplay::ui {

class WindowHost {
 public:
  WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  [[nodiscard]] virtual Scene CurrentScene() const = 0;
  [[nodiscard]] virtual FeedbackLines CurrentFeedbackLines() const = 0;
  // The menu bar the program set, or null.
  [[nodiscard]] virtual const MenuBar* Menus() const = 0;
  // The key that sends the quit command; 0 when none has one.
  [[nodiscard]] virtual char QuitKey() const = 0;

  // Sends a command down the front window's handlers, then the application's.
  virtual void SendCommand(const HICommand& command) = 0;
  // A key that quits as this quitting signal would (Ctrl-C, Ctrl-\).
  virtual void QuitBy(int signal) = 0;

  // The event loop's clock and timers.
  [[nodiscard]] virtual std::int64_t Now() const = 0;
  virtual Id AddTimer(std::int64_t delay, std::int64_t interval, std::function<void(Id)> fire) = 0;
  virtual void RemoveTimer(Id timer) = 0;
  // One wait of the loop with the chosen front-end's input and descriptors (EventLoop::WaitOnce);
  // true when the user quit. QuitLoop makes the event loop return as soon as it runs.
  virtual bool WaitOnce(std::int64_t deadline) = 0;
  virtual void QuitLoop() = 0;

 protected:
  ~WindowHost() = default;
};

}  // namespace quillplay::ui
