// Event targets, handlers and commands; the dispatch itself is the window model's
// (ui/model/commands.cpp).
#include <cstring>

#include "common/guard.h"
#include "platform/ui.h"
#include "runtime/runtime.h"
#include "ui/model/state.h"

using quillplay::common::Guarded;
using quillplay::common::GuardedOr;
using quillplay::runtime::Ui;
using quillplay::ui::Id;
using quillplay::ui::IdFromRef;
using quillplay::ui::NewId;
using quillplay::ui::RefFromId;

EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
  return GuardedOr<EventTargetRef>(nullptr, [&]() -> EventTargetRef {
    const quillplay::ui::Window* window = Ui().FindWindow(IdFromRef(inWindow));
    // A window that is not found gives null, the same answer as the guard's fallback.
    return window == nullptr ? nullptr : RefFromId<EventTargetRef>(window->target);
  });
}

EventTargetRef GetApplicationEventTarget() {
  return GuardedOr<EventTargetRef>(nullptr, [&]() -> EventTargetRef {
    return RefFromId<EventTargetRef>(Ui().ApplicationTarget());
  });
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler,
                             ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef) {
  return Guarded([&] {
    quillplay::ui::EventTarget* target = Ui().FindTarget(IdFromRef(inTarget));
    // All arguments are checked before the target is changed, so a refused call leaves no handler
    // behind. An empty type list is refused too.
    if (target == nullptr || inHandler == nullptr || inNumTypes == 0 || inList == nullptr) {
      return paramErr;
    }
    quillplay::ui::Handler handler;
    handler.id = NewId();
    handler.proc = inHandler;
    handler.userData = inUserData;
    // The types are copied, so the caller's list may go once this returns. The user data is kept
    // as a bare pointer and must stay valid for as long as the handler can run.
    handler.types.assign(inList, inList + inNumTypes);
    target->handlers.push_back(std::move(handler));
    // The reference is made from the handler's id and not its address, since the vector may move
    // its handlers as it grows. The local handler has been moved from by now, hence back().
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
    const quillplay::ui::Event* event = Ui().FindEvent(IdFromRef(inEvent));
    if (event == nullptr) {
      return paramErr;
    }
    // This comes before the buffer check, so a wrong name or type gives eventParameterNotFoundErr
    // even with a null buffer.
    if (inName != kEventParamDirectObject || inDesiredType != typeHICommand) {
      return eventParameterNotFoundErr;
    }
    // A larger buffer is accepted, and only the first sizeof(HICommand) bytes are written. A null
    // buffer is an error here, not a way to ask for the size.
    if (outData == nullptr || inBufferSize < sizeof(HICommand)) {
      return paramErr;
    }
    // Copied as bytes, so outData needs no particular alignment.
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
    return Ui().Dispatch(*inCommand);
  });
}
