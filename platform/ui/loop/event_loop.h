// The main thread's event loop: timers on the runtime's clock, and the one wait (clock/wait.h)
// over the front-end's input and descriptors, the quitting signals and a wake-up. It never
// busy-waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "clock/clock.h"
#include "platform/ui.h"
#include "ui/model/handles.h"

namespace quillplay::ui {

class FrontEnd;
class QuitSignals;

class EventLoop {
 public:
  static constexpr std::int64_t kNever = runtime::kNever;

  // `front` gives the front-end the loop waits and draws with, chosen on first use.
  EventLoop(QuitSignals& signals, runtime::Clock& clock, std::function<FrontEnd&()> front)
      : signals_(signals), clock_(clock), front_(std::move(front)) {}

  // Seconds to a timer's own representation: paramErr for NaN; negative or beyond a century is
  // never.
  static bool ToNanoseconds(EventTimerInterval seconds, std::int64_t* out);
  [[nodiscard]] std::int64_t Now() const { return clock_.Now(); }  // nanoseconds

  // A timer that first fires delay after now, then every interval (0: once). Deadlines are kept
  // on a fixed grid from the first one, so ticks never drift; ticks missed while busy are skipped.
  Id AddTimer(std::int64_t delay, std::int64_t interval, std::function<void(Id)> fire);
  bool SetNextFire(Id timer, std::int64_t delay);
  bool RemoveTimer(Id timer);

  // Runs until Quit is called or a quitting signal arrives. Each turn fires the due timers, then
  // refreshes the front-end, then sleeps until the next deadline or input.
  void Run();
  void Quit();  // safe from any thread
  [[nodiscard]] bool Running() const { return depth_ > 0; }

  // One wait of the loop, without its timers: for what waits while the loop cannot turn (an
  // alert, the drain at the end). Until `deadline`, `front`'s input or descriptors (null: none),
  // a quitting signal or a wake-up; then reads the input and dispatches what is ready. True when
  // the user quit: by a signal, or through the front-end once its ending has begun.
  bool WaitOnce(FrontEnd* front, std::int64_t deadline);

 private:
  struct Timer {
    std::int64_t base = 0;  // the deadline of tick 0 on the timer's grid
    std::int64_t interval = 0;
    std::int64_t next = kNever;
    std::function<void(Id)> fire;
  };

  void FireDueTimers();
  [[nodiscard]] std::int64_t NextDeadline() const;

  QuitSignals& signals_;
  runtime::Clock& clock_;
  std::function<FrontEnd&()> front_;
  std::map<Id, Timer> timers_;
  std::atomic<bool> quitRequested_{false};
  int depth_ = 0;
};

}  // namespace quillplay::ui
