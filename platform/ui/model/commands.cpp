// The dispatch of commands: the front window's handlers newest first, then the application's,
// whose own default ends the event loop on "quit".
#include <map>
#include <vector>

#include "ui/model/state.h"

namespace quillplay::ui {
namespace {

// The handlers of one target for the event, newest first, copied so that handlers installed
// during the dispatch wait for the next event.
std::vector<Handler> HandlersFor(const UiState& ui, Id target, const Event& event) {
  std::vector<Handler> handlers;
  const EventTarget* found = ui.FindTarget(target);
  if (found == nullptr) {
    return handlers;
  }
  // NOLINTNEXTLINE(modernize-loop-convert): newest first; views::reverse fails on clang 14
  for (auto handler = found->handlers.rbegin(); handler != found->handlers.rend(); ++handler) {
    if (handler->Handles(event.eventClass, event.eventKind)) {
      handlers.push_back(*handler);
    }
  }
  return handlers;
}

OSStatus DispatchToTargets(UiState& ui, Id eventId, const Event& event) {
  std::vector<Id> chain;
  if (const Window* window = ui.FindWindow(ui.FrontWindow())) {
    chain.push_back(window->target);
  }
  chain.push_back(ui.ApplicationTarget());
  for (const Id target : chain) {
    for (const auto& handler : HandlersFor(ui, target, event)) {
      const OSStatus status = handler.proc(RefFromId<EventHandlerCallRef>(handler.id),
                                           RefFromId<EventRef>(eventId), handler.userData);
      if (status != eventNotHandledErr) {
        return status;
      }
    }
  }
  if (event.command.commandID == kHICommandQuit) {
    ui.Loop().Quit();
    return noErr;
  }
  return eventNotHandledErr;
}

// A command event while it is dispatched.
class CommandInFlight {
 public:
  CommandInFlight(std::map<Id, Event>& events, const HICommand& command)
      : events_(events), eventId_(NewId()) {
    Event event;
    event.command = command;
    events_.emplace(eventId_, event);
  }
  CommandInFlight(const CommandInFlight&) = delete;
  CommandInFlight& operator=(const CommandInFlight&) = delete;
  ~CommandInFlight() { events_.erase(eventId_); }

  [[nodiscard]] Id EventId() const { return eventId_; }

 private:
  std::map<Id, Event>& events_;
  Id eventId_;
};

}  // namespace

OSStatus UiState::Dispatch(const HICommand& command) {
  const ProgramCodeScope programCode(*this);
  const CommandInFlight inFlight(events_, command);
  return DispatchToTargets(*this, inFlight.EventId(), events_.at(inFlight.EventId()));
}

}  // namespace quillplay::ui
