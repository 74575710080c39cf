// The platform runtime: the one object that owns the services, starts them in one order and shuts
// them down in another. Both orders are written in runtime.cpp and nowhere else.
//
// It is made by the first call that needs a service, on the real clock. Every way out of the
// process goes through Shutdown on the main thread: the end of main and std::exit run it as an exit
// handler, and a quit, a quitting signal or an alert end in one of those. The one exception is a
// main thread stuck in a call (ShutdownOffTheMainThread). Tests make and end runtimes in process.
//
// An exit with status 0 after which an output had not delivered what it was handed (its
// destination went away, or was too slow for its SysEx at the end) ends with kUndeliveredStatus
// instead; a SysEx the user gave up by quitting again counts as delivered, and an end by a
// quitting signal keeps that signal's status.
#pragma once

#include <functional>
#include <string_view>

#include "clock/clock.h"

namespace quillplay::ui {
class UiState;
}
namespace quillplay::midi {
class Service;
}
namespace quillplay::sequencing {
class Registry;
}
namespace quillplay::system {
class IdleInhibitor;
}

namespace quillplay::runtime {

inline constexpr int kUndeliveredStatus = 1;

// The running runtime's services, for the C API's entry points (the *_api.cpp files), which stand
// above the runtime; each starts the runtime on the real clock when none runs. Nothing below the
// runtime calls them: the runtime hands each service what it uses when it builds it.
ui::UiState& Ui();
midi::Service& Midi();
sequencing::Registry& Sequences();
system::IdleInhibitor& Power();

// Starts the runtime on the real clock unless one runs: for a call that may report something before
// it reaches its service, since the start also readies the standard streams.
void EnsureStarted();

// The clock the running runtime was made with; starts the runtime on the real clock when none runs.
Clock& TheClock();

// Stops every player (their note-offs go out), delivers what outputs were handed, lets the idle
// inhibitor go and puts the terminal back, in that order; then ends the runtime. Does nothing
// when no runtime runs. The next call that needs a service starts a new one. Main thread only:
// what is left to deliver shows in the front-end, whose wait also takes a second quit.
void Shutdown();

// The one road off the main thread, for a main thread stuck in a call that does not return (see
// ui/unread_signal_watch.h, its only caller): the same steps in the same order, but the outputs
// are delivered within their own bound without waiting in the front-end, which belongs to the
// stuck thread. The caller ends the process once it returns, or after a bound of its own.
void ShutdownOffTheMainThread();

// A runtime on a clock of the test's choosing, shut down when this goes. One already running (made
// by an earlier call) is shut down first.
class ScopedRuntime {
 public:
  explicit ScopedRuntime(Clock& clock);
  ScopedRuntime(const ScopedRuntime&) = delete;
  ScopedRuntime& operator=(const ScopedRuntime&) = delete;
  ~ScopedRuntime();
};

// For tests: called with the name of each step of a shutdown as it begins ("players", "outputs",
// "inhibitor", "terminal"), then with "done". Null to stop.
void ObserveShutdown(std::function<void(std::string_view step)> observer);

}  // namespace quillplay::runtime
