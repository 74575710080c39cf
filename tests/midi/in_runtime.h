// Runs a piece of test code in a runtime of its own, in this process: the MIDI service's snapshot
// and its environment belong to that case alone, and the runtime's shutdown at the end closes the
// outputs as the process's exit would.
#pragma once

#include <functional>

#include "child.h"
#include "runtime/clock.h"

namespace quillplay::midi::test {

// `body` runs with the MIDI variables replaced by `environment`, on `clock`; its result becomes
// the run's exit status, and what it writes to standard output and error is captured. `seconds`
// is the time that passed on `clock`.
ChildRun RunInRuntime(const Environment& environment, runtime::Clock& clock,
                      const std::function<int()>& body);

}  // namespace quillplay::midi::test
