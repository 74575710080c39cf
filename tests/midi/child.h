// Runs a piece of test code in a fresh process, so that what happens at process exit can be seen.
// What needs only a fresh MIDI service runs in a runtime of its own instead (in_runtime.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillplay::midi::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildRun {
  std::optional<int> exitStatus;  // none when the child was killed or timed out
  bool timedOut = false;
  std::string out;
  std::string err;
  double seconds = 0;  // from start to exit
};

// `body` runs with the MIDI variables replaced by `environment`; its result becomes the exit status
// through std::exit, so static destructors run as in the program.
ChildRun RunInChild(const Environment& environment, const std::function<int()>& body,
                    double timeoutSeconds = 60);

}  // namespace quillplay::midi::test
