// Real-time scheduling for the threads that keep musical time.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>

namespace quillplay::common {

// Asks for SCHED_FIFO for the calling thread where the system grants it, and for timers that wake
// at their deadline rather than up to 50 µs later. Time is kept without either, only less tightly.
inline void AskForRealTimeScheduling() {
  sched_param param{};
  param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 10);
  static_cast<void>(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param));
  static_cast<void>(prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL));
}

}  // namespace quillplay::common
