// The main event loop and its timers.
#include "common/guard.h"
#include "platform/ui.h"
#include "runtime/runtime.h"
#include "ui/model/state.h"

using quillplay::common::Guarded;
using quillplay::common::GuardedOr;
using quillplay::runtime::Ui;
using quillplay::ui::EventLoop;
using quillplay::ui::Id;
using quillplay::ui::IdFromRef;
using quillplay::ui::RefFromId;

EventLoopRef GetCurrentEventLoop() {
  return GuardedOr<EventLoopRef>(nullptr, [] { return RefFromId<EventLoopRef>(Ui().MainLoop()); });
}

void RunApplicationEventLoop() {
  // The guard's status is dropped, as the function returns nothing; the caller gets control back
  // when Run ends.
  Guarded([] {
    Ui().Loop().Run();
    return noErr;
  });
}

void QuitApplicationEventLoop() {
  Guarded([] {
    Ui().Loop().Quit();
    return noErr;
  });
}

OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer) {
  return Guarded([&] {
    std::int64_t delay = 0;
    std::int64_t interval = 0;
    // Only the main loop is accepted. Both times are converted before the timer is added, so one
    // that cannot be converted gives paramErr and leaves no timer behind.
    if (IdFromRef(inEventLoop) != Ui().MainLoop() || inTimerProc == nullptr ||
        !EventLoop::ToNanoseconds(inFireDelay, &delay) ||
        !EventLoop::ToNanoseconds(inInterval, &interval)) {
      return paramErr;
    }
    // The procedure and its data are captured by value, because the callback runs after this call
    // has returned. What inTimerData points to must live until the timer can no longer fire.
    const Id id = Ui().Loop().AddTimer(delay, interval, [inTimerProc, inTimerData](Id timer) {
      // Declared before the call so that the scope covers the whole of the program's procedure and
      // ends when it returns.
      const quillplay::ui::ProgramCodeScope programCode(Ui());
      inTimerProc(RefFromId<EventLoopTimerRef>(timer), inTimerData);
    });
    if (outTimer != nullptr) {
      *outTimer = RefFromId<EventLoopTimerRef>(id);
    }
    return noErr;
  });
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire) {
  return Guarded([&] {
    std::int64_t delay = 0;
    // A delay that cannot be converted is refused before the timer is touched, so its present
    // schedule stands.
    if (!EventLoop::ToNanoseconds(inNextFire, &delay)) {
      return paramErr;
    }
    return Ui().Loop().SetNextFire(IdFromRef(inTimer), delay) ? noErr : paramErr;
  });
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
  return Guarded([&] { return Ui().Loop().RemoveTimer(IdFromRef(inTimer)) ? noErr : paramErr; });
}
