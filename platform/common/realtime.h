// Real-time scheduling for the threads that keep musical time.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quillplay::common {

// The threads that deliver at a message's time come first; one that hands messages over well
// ahead of their time comes after them, so that a batch it hands over never holds a delivery up.
inline constexpr int kDeliveryPriority = 10;
inline constexpr int kHandOverPriority = kDeliveryPriority - 1;

// Asks for SCHED_FIFO for the calling thread where the system grants it, and for timers that wake
// at their deadline rather than up to 50 µs later. Time is kept without either, only less tightly.
inline void AskForRealTimeScheduling(int priority = kDeliveryPriority) {
  sched_param param{};
  param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), priority);
  static_cast<void>(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param));
  static_cast<void>(prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL));
}

// What the first message would otherwise pay for on a thread that keeps time: the stack's pages,
// and the thread's first allocation, which gives it an arena of its own.
inline void WarmUpThisThread() {
  constexpr std::size_t kStackBytes = std::size_t{64} << 10;
  std::array<std::uint8_t, kStackBytes> stack;  // NOLINT(*-member-init): only touched
  volatile std::uint8_t* const pages = stack.data();
  for (std::size_t offset = 0; offset < kStackBytes; offset += 1024) {
    pages[offset] = 0;
  }
  // An allocation for its side effect alone, kept by the volatile from being optimised away.
  void* volatile block = std::malloc(1024);  // NOLINT(*-no-malloc,*-owning-memory)
  std::free(block);                          // NOLINT(*-no-malloc,*-owning-memory)
}

}  // namespace quillplay::common
