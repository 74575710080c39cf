// The command line of quillplay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillplay::launcher {

// Between the files of a list: a second, as long as the two-beat tail after a song at 120 beats a
// minute, so that an instrument has taken in one file (a dump, a firmware part) before the next
// begins, and songs in a row do not run into each other.
constexpr std::int64_t kDefaultFileGapMs = 1000;
constexpr std::int64_t kMaxFileGapMs = 3'600'000;

// A reset message sent before the song, and the wait after it.
enum class Reset { kNone, kGm, kGs, kXg };
constexpr std::int64_t kDefaultResetWaitMs = 100;

struct Options {
  bool list = false;
  bool help = false;
  bool version = false;
  bool verbose = false;
  std::optional<std::string> port;
  std::optional<std::int64_t> sysExSpeed;  // bytes per second
  std::optional<std::int64_t> sysExGapMs;
  std::int64_t fileGapMs = kDefaultFileGapMs;
  Reset reset = Reset::kNone;
  std::int64_t resetWaitMs = kDefaultResetWaitMs;
  std::vector<std::string> files;
};

// Fills *options from the command line. Returns 0, or 2 after a line on standard error saying what
// is wrong and the usage.
int ParseOptions(int argc, char** argv, Options* options);

// "Usage: ..." and the hint to --help, on standard error. Returns 2.
int UsageError();

}  // namespace quillplay::launcher
