// Runs a piece of test code with the MIDI service's environment of its own: in a runtime of its
// own in this process, where the runtime's shutdown at the end closes the outputs as the process's
// exit would, or in a child process, where the exit itself can be seen.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "support/child_process.h"

namespace quillplay::midi::test {

using Environment = std::vector<std::pair<std::string, std::string>>;
using test_support::ChildRun;

// `body` runs with the MIDI variables replaced by `environment`, on `clock`; its result becomes
// the run's exit status, and what it writes to standard output and error is captured. `seconds`
// is the time that passed on `clock`.
ChildRun RunInRuntime(const Environment& environment, runtime::Clock& clock,
                      const std::function<int()>& body);

// `body` runs in a child process with the MIDI variables replaced by `environment`; its result
// becomes the exit status through std::exit, so static destructors run as in the program.
ChildRun RunInChild(const Environment& environment, const std::function<int()>& body,
                    double timeoutSeconds = 60);

}  // namespace quillplay::midi::test
