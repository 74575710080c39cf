// The monotonic clock in nanoseconds, and sleeps to absolute deadlines on it.
#pragma once

#include <cstdint>

namespace quillplay::midi {

using Nanos = std::int64_t;

constexpr Nanos kNanosPerSecond = 1'000'000'000;

Nanos MonotonicNow();

// Sleeps until the clock reads `deadline`; returns at once when it already has.
void SleepUntil(Nanos deadline);

// How long `bytes` take at `bytesPerSecond`, rounded up so that a rate is never exceeded.
constexpr Nanos TransferTime(std::int64_t bytes, std::int64_t bytesPerSecond) {
  return (bytes * kNanosPerSecond + bytesPerSecond - 1) / bytesPerSecond;
}

}  // namespace quillplay::midi
