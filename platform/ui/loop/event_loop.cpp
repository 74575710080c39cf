/*
 * Each turn of Run fires the due timers, redraws, then sleeps in WaitOnce until the nearest
 * deadline in the timer map. Callbacks may add, move or remove timers, so a timer is looked up
 * again by id after each one. A single flag ends the run: Quit sets it and wakes the wait, and Run
 * sets it when WaitOnce reports a quit. Nested runs share the timers and the flag.
 */
#include "ui/loop/event_loop.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <span>
#include <vector>

#include "clock/wait.h"
#include "ui/front_end.h"
#include "ui/signals/quit_signals.h"

namespace quillplay::ui {

bool EventLoop::ToNanoseconds(EventTimerInterval seconds, std::int64_t* out) {
  if (std::isnan(seconds)) {
    return false;
  }
  // A century is about 3.15e18 ns, which still fits in 64 bits, so llround stays in range.
  constexpr double kCentury = 100.0 * 365 * 24 * 3600;
  *out = seconds < 0 || seconds > kCentury ? kNever : std::llround(seconds * 1e9);
  return true;
}

Id EventLoop::AddTimer(std::int64_t delay, std::int64_t interval, std::function<void(Id)> fire) {
  const Id id = NewId();
  Timer& timer = timers_[id];
  timer.interval = interval == kNever ? 0 : interval;
  timer.fire = std::move(fire);
  SetNextFire(id, delay);
  return id;
}

bool EventLoop::SetNextFire(Id id, std::int64_t delay) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) {
    return false;
  }
  Timer& timer = found->second;
  // A new delay also moves the grid: later ticks count from this base, not the old one.
  timer.base = delay == kNever ? kNever : Now() + delay;
  timer.next = timer.base;
  return true;
}

bool EventLoop::RemoveTimer(Id id) {
  return timers_.erase(id) == 1;
}

void EventLoop::Quit() {
  quitRequested_.store(true);
  // The loop may be asleep, and would not look at the flag until something else woke it.
  signals_.Wake();
}

std::int64_t EventLoop::NextDeadline() const {
  std::int64_t deadline = kNever;
  for (const auto& [id, timer] : timers_) {
    deadline = std::min(deadline, timer.next);
  }
  return deadline;
}

void EventLoop::FireDueTimers() {
  const std::int64_t now = Now();
  // Gathered before any callback runs, since callbacks may change timers_; sorted by deadline,
  // then by id.
  std::vector<std::pair<std::int64_t, Id>> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.next <= now) {
      due.emplace_back(timer.next, id);
    }
  }
  std::sort(due.begin(), due.end());
  for (const auto& [deadline, id] : due) {
    if (quitRequested_.load()) {
      return;
    }
    const auto found = timers_.find(id);
    // An earlier callback may have removed or rescheduled it.
    if (found == timers_.end() || found->second.next != deadline) {
      continue;
    }
    // Copied: the callback may remove its own timer.
    const std::function<void(Id)> fire = found->second.fire;
    fire(id);
    const auto still = timers_.find(id);
    // The callback removed or rescheduled its own timer, and that stands.
    if (still == timers_.end() || still->second.next != deadline) {
      continue;
    }
    Timer& timer = still->second;
    if (timer.interval <= 0) {
      timer.next = kNever;
      continue;
    }
    // The first grid point after now: ticks missed during a long callback are skipped, not burst.
    const std::int64_t after = Now();
    // With base 0, interval 10 and the time now 25, ticks is 3 and the next deadline 30.
    const std::int64_t ticks = (after - timer.base) / timer.interval + 1;
    timer.next = timer.base + ticks * timer.interval;
  }
}

bool EventLoop::WaitOnce(FrontEnd* front, std::int64_t deadline) {
  std::vector<pollfd> fds;
  if (front != nullptr) {
    // Pushed even when it is -1, so that the front-end's own descriptors start at index 1.
    fds.push_back({front->InputFd(), POLLIN, 0});
    front->PrepareWait(&fds, Now(), &deadline);
  }
  bool quit = runtime::WaitForInput(clock_, signals_, fds, deadline);
  if (front != nullptr) {
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
      front->ReadInput();
    }
    front->FinishWait(std::span<const pollfd>(fds).subspan(1));
    // Asked first, so that a pending request is taken even when a signal has already said quit.
    quit = front->TakeQuitRequest() || quit;
  }
  return quit;
}

void EventLoop::Run() {
  ++depth_;
  front_().Invalidate();
  while (!quitRequested_.load()) {
    FireDueTimers();
    front_().Refresh();
    if (quitRequested_.load()) {
      break;
    }
    if (WaitOnce(&front_(), NextDeadline())) {
      quitRequested_.store(true);
    }
  }
  // Cleared so that an outer run goes on after a nested one, and a later Run can start.
  quitRequested_.store(false);
  if (--depth_ == 0) {
    signals_.StopWatching();
    front_().LoopEnded();
  }
}

}  // namespace quillplay::ui
