// The benchmarks' clock: CLOCK_MONOTONIC in seconds, as the platform and the logs stamp time.
#pragma once

#include <cerrno>
#include <ctime>

namespace quillplay::bench {

inline double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A time already past returns at once: a lookahead longer than the machine's uptime puts a
// hand-over before the clock's zero, which clock_nanosleep refuses.
inline void SleepUntil(double when) {
  if (when <= Now()) {
    return;
  }
  const auto whole = static_cast<time_t>(when);
  const timespec wake{whole, static_cast<long>((when - static_cast<double>(whole)) * 1e9)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
}

}  // namespace quillplay::bench
