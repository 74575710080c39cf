/*
 * Implements the clock interface on CLOCK_MONOTONIC and hands out one shared instance, which has
 * no state of its own. Callers give absolute deadlines, so a sleep interrupted by a signal resumes
 * towards the same moment and does not grow longer. Only the poll has to turn its deadline into a
 * remaining time.
 */
#include "clock/clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <type_traits>

namespace quillplay::runtime {
namespace {

// Tells the processor that this is a wait loop: it saves power, and leaves the core's other thread
// the pipeline.
void RelaxTheProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// 1,500,000,000 becomes 1 s and 500,000,000 ns. A negative count would give a negative tv_nsec,
// which the system calls refuse.
timespec ToTimespec(Nanos nanos) {
  return {.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond),
          .tv_nsec = static_cast<long>(nanos % kNanosPerSecond)};
}

class MonotonicClock final : public Clock {
 public:
  [[nodiscard]] Nanos Now() const override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<Nanos>(now.tv_sec) * kNanosPerSecond) + now.tv_nsec;
  }

  void SleepUntil(Nanos deadline) override {
    const timespec until = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Nanos deadline,
                 const std::function<bool()>& woken) override {
    if (deadline == kNever) {
      wake.wait(lock, woken);
      return true;
    }
    // steady_clock is CLOCK_MONOTONIC in libstdc++, so its time points are this clock's readings.
    const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline)};
    return wake.wait_until(lock, until, woken);
  }

  int PollUntil(std::span<pollfd> fds, Nanos deadline) override {
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (deadline != kNever) {
      // ppoll takes a relative timeout: a deadline of 5 s read at 7 s would give -2 s, so it
      // becomes 0 and the descriptors are checked once. With kNever the pointer stays null and the
      // poll has no time limit.
      timeout = ToTimespec(std::max<Nanos>(0, deadline - Now()));
      timeoutPointer = &timeout;
    }
    return ppoll(fds.data(), fds.size(), timeoutPointer, nullptr);
  }

  bool SpinUntil(Nanos deadline, const std::function<bool()>& done) override {
    while (!done()) {
      // Asks once more at the deadline, so that a change made since the loop's test still counts.
      if (Now() >= deadline) {
        return done();
      }
      RelaxTheProcessor();
    }
    return true;
  }
};

}  // namespace

static_assert(std::is_trivially_destructible_v<MonotonicClock>,
              "the real clock must outlive every thread that keeps time at exit");

Clock& RealClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace quillplay::runtime
