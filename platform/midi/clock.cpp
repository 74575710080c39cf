/*
 * Reads and sleeps on the same monotonic clock, so changes to the wall-clock time move no
 * deadline.
 */
#include "midi/clock.h"

#include <cerrno>
#include <ctime>

namespace quillplay::midi {

Nanos MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<Nanos>(now.tv_sec) * kNanosPerSecond) + now.tv_nsec;
}

void SleepUntil(Nanos deadline) {
  const timespec until{.tv_sec = static_cast<time_t>(deadline / kNanosPerSecond),
                       .tv_nsec = static_cast<long>(deadline % kNanosPerSecond)};
  // The deadline is absolute, so resuming after a signal adds no delay.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace quillplay::midi
