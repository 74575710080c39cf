// The window system's objects: interface descriptions, the menu bar, windows, views and event
// targets, in one place that the platform runtime owns. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clock/clock.h"
#include "platform/ui.h"
#include "ui/front_end.h"
#include "ui/loop/event_loop.h"
#include "ui/model/handles.h"
#include "ui/nib/nib_loader.h"
#include "ui/signals/quit_signals.h"
#include "ui/window_host.h"

namespace quillplay::ui {

struct RootView {};

struct View {
  Id window = 0;
  HIViewID viewId{};
  std::variant<RootView, ProgressBar, PushButton> content;
  std::vector<Id> children;
};

struct Handler {
  Id id = 0;
  EventHandlerUPP proc = nullptr;
  void* userData = nullptr;
  std::vector<EventTypeSpec> types;

  [[nodiscard]] bool Handles(UInt32 eventClass, UInt32 eventKind) const;
};

struct EventTarget {
  Id window = 0;                  // 0 for the application's
  std::vector<Handler> handlers;  // oldest first
};

// An event being dispatched: only command events exist.
struct Event {
  UInt32 eventClass = kEventClassCommand;
  UInt32 eventKind = kEventCommandProcess;
  HICommand command{};
};

struct LoadedNib {
  std::string fileName;
  Nib nib;
};

struct Window {
  std::string title;
  Id root = 0;
  Id target = 0;
  bool shown = false;
};

// While the program ends with output still being delivered (ui/loop/ending.h), on the loop's
// clock.
struct EndingWatch {
  std::optional<std::int64_t> since;        // when the delivery began to be watched
  std::optional<std::int64_t> leftShownAt;  // when what is left was first shown
};

class UiState final : public WindowHost {
 public:
  UiState(QuitSignals& quitSignals, runtime::Clock& clock);
  UiState(const UiState&) = delete;
  UiState& operator=(const UiState&) = delete;
  ~UiState();

  // The objects, by id; null for one that does not exist (a stale or foreign reference).
  [[nodiscard]] const LoadedNib* FindNib(Id nib) const;
  [[nodiscard]] Window* FindWindow(Id window);
  [[nodiscard]] const Window* FindWindow(Id window) const;
  [[nodiscard]] View* FindView(Id view);
  [[nodiscard]] const View* FindView(Id view) const;
  [[nodiscard]] EventTarget* FindTarget(Id target);
  [[nodiscard]] const EventTarget* FindTarget(Id target) const;
  [[nodiscard]] const Event* FindEvent(Id event) const;
  [[nodiscard]] const std::map<Id, View>& Views() const { return views_; }

  void AddNib(Id nib, LoadedNib loaded);
  void RemoveNib(Id nib);
  void SetMenuBar(MenuBar bar);
  // A view of no window yet, made by the window that will hold it.
  View& AddView(Id view);
  // A window with its root view and its event target (window.root, window.target).
  void AddWindow(Id window, Window description, View root);
  // Shows it in front of the others; false when there is no such window.
  bool ShowWindow(Id window);

  [[nodiscard]] Id ApplicationTarget() const { return applicationTarget_; }
  [[nodiscard]] Id MainLoop() const { return mainLoop_; }
  EventLoop& Loop() { return loop_; }
  [[nodiscard]] const EventLoop& Loop() const { return loop_; }

  // A progress bar's animation was switched off: the progress shown no longer follows the music.
  void StopDisplay() { displayStopped_ = true; }
  [[nodiscard]] bool DisplayStopped() const { return displayStopped_; }

  EndingWatch& Ending() { return ending_; }

  // Dispatches a command: the front window's handlers newest first, then the application's, whose
  // own default ends the event loop on "quit".
  OSStatus Dispatch(const HICommand& command);

  // The front-end, chosen on first use.
  FrontEnd& Front();

  // The window that commands go to first: the one shown last, or 0.
  [[nodiscard]] Id FrontWindow() const;

  // Tells the front-end that something it draws has changed.
  void Changed();

  // The front-end if one was chosen, else null: for the end of a run, which must not start one.
  [[nodiscard]] FrontEnd* FrontIfChosen() const { return frontEnd_.get(); }

  // Ends the front-end, which puts the terminal back; nothing is drawn from then on.
  void CloseFrontEnd();

  // What the front-ends may ask of it.
  [[nodiscard]] Scene CurrentScene() const override;
  [[nodiscard]] FeedbackLines CurrentFeedbackLines() const override;
  [[nodiscard]] const MenuBar* Menus() const override;
  [[nodiscard]] char QuitKey() const override;
  void SendCommand(const HICommand& command) override;
  void QuitBy(int signal) override;
  [[nodiscard]] std::int64_t Now() const override;
  Id AddTimer(std::int64_t delay, std::int64_t interval, std::function<void(Id)> fire) override;
  void RemoveTimer(Id timer) override;
  bool WaitOnce(std::int64_t deadline) override;
  void QuitLoop() override;

 private:
  std::map<Id, LoadedNib> nibs_;
  std::optional<MenuBar> menuBar_;
  std::map<Id, Window> windows_;
  std::map<Id, View> views_;
  std::map<Id, EventTarget> targets_;
  std::map<Id, Event> events_;  // while they are dispatched
  Id applicationTarget_ = 0;
  Id mainLoop_ = 0;
  std::vector<Id> shownWindows_;  // in the order shown
  bool displayStopped_ = false;
  EndingWatch ending_;
  QuitSignals& signals_;
  EventLoop loop_;
  std::unique_ptr<FrontEnd> frontEnd_;
};

// While it lives, the program's own code runs: the front-end keeps its drawing out of the way.
class ProgramCodeScope {
 public:
  explicit ProgramCodeScope(UiState& ui);
  ProgramCodeScope(const ProgramCodeScope&) = delete;
  ProgramCodeScope& operator=(const ProgramCodeScope&) = delete;
  ~ProgramCodeScope();

 private:
  UiState& ui_;
  static inline int depth_ = 0;  // only the outermost scope acts
};

// The name a string object holds, as UTF-8; empty for a null string.
std::string NameOf(CFStringRef name);

}  // namespace quillplay::ui
