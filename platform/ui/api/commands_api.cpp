// Event targets, handlers and the dispatch of commands: the front window's handlers newest first,
// then the application's, whose own default ends the event loop on "quit".
#include <cstring>
#include <vector>

#include "platform/ui.h"
#include "runtime/guard.h"
#include "ui/model/state.h"

using quillplay::runtime::Guarded;
using quillplay::runtime::GuardedOr;
using quillplay::ui::Id;
using quillplay::ui::IdFromRef;
using quillplay::ui::NewId;
using quillplay::ui::RefFromId;
using quillplay::ui::Ui;

namespace {

// The handlers of one target for the event, newest first, copied so that handlers installed
// during the dispatch wait for the next event.
std::vector<quillplay::ui::Handler> HandlersFor(Id target, const quillplay::ui::Event& event) {
  std::vector<quillplay::ui::Handler> handlers;
  const quillplay::ui::EventTarget* found = Ui().Find(Ui().targets, target);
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

OSStatus DispatchToTargets(Id eventId, const quillplay::ui::Event& event) {
  std::vector<Id> chain;
  if (const quillplay::ui::Window* window = Ui().Find(Ui().windows, Ui().FrontWindow())) {
    chain.push_back(window->target);
  }
  chain.push_back(Ui().applicationTarget);
  for (const Id target : chain) {
    for (const auto& handler : HandlersFor(target, event)) {
      const OSStatus status = handler.proc(RefFromId<EventHandlerCallRef>(handler.id),
                                           RefFromId<EventRef>(eventId), handler.userData);
      if (status != eventNotHandledErr) {
        return status;
      }
    }
  }
  if (event.command.commandID == kHICommandQuit) {
    Ui().loop.Quit();
    return noErr;
  }
  return eventNotHandledErr;
}

// A command event while it is dispatched.
class CommandInFlight {
 public:
  explicit CommandInFlight(const HICommand& command) : eventId_(NewId()) {
    quillplay::ui::Event event;
    event.command = command;
    Ui().events.emplace(eventId_, event);
  }
  CommandInFlight(const CommandInFlight&) = delete;
  CommandInFlight& operator=(const CommandInFlight&) = delete;
  ~CommandInFlight() { Ui().events.erase(eventId_); }

  [[nodiscard]] Id EventId() const { return eventId_; }

 private:
  Id eventId_;
};

}  // namespace

EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
  return GuardedOr<EventTargetRef>(nullptr, [&]() -> EventTargetRef {
    const quillplay::ui::Window* window = Ui().Find(Ui().windows, IdFromRef(inWindow));
    return window == nullptr ? nullptr : RefFromId<EventTargetRef>(window->target);
  });
}

EventTargetRef GetApplicationEventTarget() {
  return GuardedOr<EventTargetRef>(nullptr, [&]() -> EventTargetRef {
    return RefFromId<EventTargetRef>(Ui().applicationTarget);
  });
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler,
                             ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef) {
  return Guarded([&] {
    quillplay::ui::EventTarget* target = Ui().Find(Ui().targets, IdFromRef(inTarget));
    if (target == nullptr || inHandler == nullptr || inNumTypes == 0 || inList == nullptr) {
      return paramErr;
    }
    quillplay::ui::Handler handler;
    handler.id = NewId();
    handler.proc = inHandler;
    handler.userData = inUserData;
    handler.types.assign(inList, inList + inNumTypes);
    target->handlers.push_back(std::move(handler));
    if (outRef != nullptr) {
      *outRef = RefFromId<EventHandlerRef>(target->handlers.back().id);
    }
    return noErr;
  });
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize,
                           ByteCount* outActualSize, void* outData) {
  return Guarded([&] {
    const quillplay::ui::Event* event = Ui().Find(Ui().events, IdFromRef(inEvent));
    if (event == nullptr) {
      return paramErr;
    }
    if (inName != kEventParamDirectObject || inDesiredType != typeHICommand) {
      return eventParameterNotFoundErr;
    }
    if (outData == nullptr || inBufferSize < sizeof(HICommand)) {
      return paramErr;
    }
    std::memcpy(outData, &event->command, sizeof(HICommand));
    if (outActualType != nullptr) {
      *outActualType = typeHICommand;
    }
    if (outActualSize != nullptr) {
      *outActualSize = sizeof(HICommand);
    }
    return noErr;
  });
}

OSStatus ProcessHICommand(const HICommand* inCommand) {
  return Guarded([&] {
    if (inCommand == nullptr) {
      return paramErr;
    }
    const quillplay::ui::ProgramCodeScope programCode;
    const CommandInFlight command(*inCommand);
    return DispatchToTargets(command.EventId(), Ui().events.at(command.EventId()));
  });
}
