// The command line of quillplay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillplay::launcher {

struct Options {
  bool list = false;
  bool help = false;
  bool version = false;
  std::optional<std::string> port;
  std::optional<std::int64_t> sysExSpeed;  // bytes per second
  std::optional<std::int64_t> sysExGapMs;
  std::vector<std::string> files;
};

// Fills *options from the command line. Returns 0, or 2 after a line on standard error saying what
// is wrong and the usage.
int ParseOptions(int argc, char** argv, Options* options);

// "Usage: ..." and the hint to --help, on standard error. Returns 2.
int UsageError();

}  // namespace quillplay::launcher
