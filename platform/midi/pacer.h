// A leaky bucket for SysEx pieces: from the start of a burst, the bytes let through by any moment
// never exceed the speed times the time elapsed, plus one piece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clock/clock.h"

namespace quillplay::midi {

class Pacer {
 public:
  explicit Pacer(runtime::Clock& clock) : clock_(clock) {}

  // Sleeps until a piece may go out at `bytesPerSecond`. Returns whether it continues the burst.
  bool WaitForTurn(std::size_t pieceBytes, std::int64_t bytesPerSecond);

  // Books a piece of `bytes` that has just gone out; `continued` is what WaitForTurn returned.
  void Delivered(std::size_t bytes, std::int64_t bytesPerSecond, bool continued);

  // The next piece starts a new burst, timed from when it goes out.
  void Restart() { started_ = false; }

  // When the last piece booked is through at its speed.
  [[nodiscard]] runtime::Nanos NextTurn() const { return nextTurn_; }

 private:
  runtime::Clock& clock_;
  runtime::Nanos nextTurn_ = 0;
  bool started_ = false;
};

}  // namespace quillplay::midi
