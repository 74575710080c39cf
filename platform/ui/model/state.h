// The window system's objects: interface descriptions, the menu bar, windows, views and event
// targets, in one place that the platform runtime owns. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui.h"
#include "runtime/clock.h"
#include "ui/front_end.h"
#include "ui/loop/event_loop.h"
#include "ui/model/handles.h"
#include "ui/nib/nib_loader.h"
#include "ui/signals/quit_signals.h"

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

class UiState {
 public:
  UiState(QuitSignals& quitSignals, runtime::Clock& clock);
  UiState(const UiState&) = delete;
  UiState& operator=(const UiState&) = delete;
  ~UiState();

  // Finds an object by id, or null.
  template <typename T>
  static T* Find(std::map<Id, T>& objects, Id id) {
    const auto found = objects.find(id);
    return found == objects.end() ? nullptr : &found->second;
  }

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

  std::map<Id, LoadedNib> nibs;
  std::optional<MenuBar> menuBar;
  std::map<Id, Window> windows;
  std::map<Id, View> views;
  std::map<Id, EventTarget> targets;
  std::map<Id, Event> events;  // while they are dispatched
  Id applicationTarget = 0;
  Id mainLoop = 0;
  std::vector<Id> shownWindows;  // in the order shown
  bool displayStopped = false;   // a progress bar's animation was switched off
  // While the program ends with output still being delivered (ui/ending.h), on the loop's clock.
  std::optional<std::int64_t> endingSince;  // when the delivery began to be watched
  std::optional<std::int64_t> leftShownAt;  // when what is left was first shown
  QuitSignals& signals;
  EventLoop loop;

 private:
  std::unique_ptr<FrontEnd> frontEnd_;
};

// While it lives, the program's own code runs: the front-end keeps its drawing out of the way.
class ProgramCodeScope {
 public:
  ProgramCodeScope();
  ProgramCodeScope(const ProgramCodeScope&) = delete;
  ProgramCodeScope& operator=(const ProgramCodeScope&) = delete;
  ~ProgramCodeScope();

 private:
  static inline int depth_ = 0;  // only the outermost scope acts
};

// The window system's state, in the platform runtime.
UiState& Ui();

// The name a string object holds, as UTF-8; empty for a null string.
std::string NameOf(CFStringRef name);

}  // namespace quillplay::ui
