// The dispatch of commands: the front window's handlers newest first, then the application's,
// whose own default ends the event loop on "quit".
#include <vector>

#include "ui/model/state.h"

namespace quillplay::ui {
namespace {

// The handlers of one target for the event, newest first, copied so that handlers installed
// during the dispatch wait for the next event.
std::vector<Handler> HandlersFor(const UiState& ui, Id target, const Event& event) {
  std::vector<Handler> handlers;
  const EventTarget* found = UiState::Find(ui.targets, target);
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
  if (const Window* window = UiState::Find(ui.windows, ui.FrontWindow())) {
    chain.push_back(window->target);
  }
  chain.push_back(ui.applicationTarget);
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
    ui.loop.Quit();
    return noErr;
  }
  return eventNotHandledErr;
}

// A command event while it is dispatched.
class CommandInFlight {
 public:
  CommandInFlight(UiState& ui, const HICommand& command) : ui_(ui), eventId_(NewId()) {
    Event event;
    event.command = command;
    ui_.events.emplace(eventId_, event);
  }
  CommandInFlight(const CommandInFlight&) = delete;
  CommandInFlight& operator=(const CommandInFlight&) = delete;
  ~CommandInFlight() { ui_.events.erase(eventId_); }

  [[nodiscard]] Id EventId() const { return eventId_; }

 private:
  UiState& ui_;
  Id eventId_;
};

}  // namespace

OSStatus UiState::Dispatch(const HICommand& command) {
  const ProgramCodeScope programCode(*this);
  const CommandInFlight inFlight(*this, command);
  return DispatchToTargets(*this, inFlight.EventId(), events.at(inFlight.EventId()));
}

}  // namespace quillplay::ui
