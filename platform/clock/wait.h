// The one way the main thread waits: until a deadline on the clock, until one of the caller's
// descriptors is ready, or until a quitting signal or a wake-up from another thread arrives,
// whichever comes first. The event loop, the drain at the end and the alerts all wait through it,
// so that a quit is seen, and the clock can be a test's, wherever the program waits.
#pragma once

#include <poll.h>

#include <array>
#include <vector>

#include "clock/clock.h"

namespace quillplay::runtime {

// What ends every wait early: the quitting signals and the wake-ups (ui/quit_signals.h).
class QuitSource {
 public:
  QuitSource() = default;
  QuitSource(const QuitSource&) = delete;
  QuitSource& operator=(const QuitSource&) = delete;

  // Descriptors that become readable on a quitting signal or a wake-up.
  [[nodiscard]] virtual std::array<int, 2> WaitFds() const = 0;
  // Reads what made them readable; true when a quitting signal arrived since the last call.
  virtual bool TakeQuitSignal() = 0;

 protected:
  ~QuitSource() = default;
};

// Waits as above. On return the revents of `fds` say which are ready (none at the deadline or
// after an error); a descriptor of -1 is left out. True when a quitting signal has arrived.
bool WaitForInput(Clock& clock, QuitSource& quit, std::vector<pollfd>& fds, Nanos deadline);

}  // namespace quillplay::runtime
