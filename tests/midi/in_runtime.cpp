/*
 * Runs a test body under chosen MIDI variables, either inside a runtime in this process or through
 * the shared child runner. Both ways clear the same set of variables first. In this process the
 * old values are put back afterwards, once the runtime has been torn down.
 */
#include "in_runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/runtime.h"

namespace quillplay::midi::test {
namespace {

// The variables that are both cleared and restored. One that is set through an Environment but not
// listed here would stay set for later tests.
constexpr const char* kVariables[] = {"QUILLPLAY_MIDI_BACKEND", "QUILLPLAY_VIRTUAL_DESTINATIONS",
                                      "QUILLPLAY_PORT", "QUILLPLAY_SYSEX_SPEED",
                                      "QUILLPLAY_SYSEX_GAP"};

// No thread of ours runs meanwhile but the runtime's, which reads them only as it starts.
// NOLINTBEGIN(concurrency-mt-unsafe)
void ReplaceMidiVariables(const Environment& environment) {
  // Clearing first means that a variable the test does not mention is unset, not inherited from
  // the shell.
  for (const char* name : kVariables) {
    unsetenv(name);
  }
  for (const auto& [name, value] : environment) {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

// The MIDI variables as `environment` has them while it lives.
class ScopedEnvironment {
 public:
  // The old values are copied before anything changes, because setenv and unsetenv may invalidate
  // what getenv returned.
  explicit ScopedEnvironment(const Environment& environment) {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // Unset and empty are kept apart, so that the destructor can restore either.
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ReplaceMidiVariables(environment);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace

ChildRun RunInRuntime(const Environment& environment, runtime::Clock& clock,
                      const std::function<int()>& body) {
  // Declared before the runtime so that it outlives it: the variables change back only when the
  // runtime is gone.
  const ScopedEnvironment scoped(environment);
  ChildRun run;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Measured on the caller's clock, so seconds is in that clock's time, and includes the runtime's
  // start and shutdown.
  const runtime::Nanos start = clock.Now();
  {
    const runtime::ScopedRuntime runtime(clock);
    // Runs on the calling thread with no time limit, so timedOut stays false.
    run.exitStatus = body();
  }
  run.seconds = static_cast<double>(clock.Now() - start) / runtime::kNanosPerSecond;
  // Runs after the block above has ended the runtime, so what its shutdown prints is captured as
  // well.
  static_cast<void>(std::fflush(nullptr));
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

ChildRun RunInChild(const Environment& environment, const std::function<int()>& body,
                    double timeoutSeconds) {
  // The variables are replaced inside the wrapped body and not saved, so the change belongs to the
  // process that runs it.
  return test_support::RunInChild(
      [&] {
        ReplaceMidiVariables(environment);
        return body();
      },
      {.timeoutSeconds = timeoutSeconds, .captureOutput = true});
}

}  // namespace quillplay::midi::test
