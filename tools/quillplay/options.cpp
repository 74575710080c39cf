#include "options.h"

#include <getopt.h>

#include <cstdio>
#include <string>

#include "common/report.h"
#include "midi/user_limits.h"

namespace quillplay::launcher {
namespace {

constexpr const char* kUsage = "Usage: quillplay [OPTION]... [FILE]\n";

// Long options without a short form.
enum : int { kSysExSpeed = 256, kSysExGap };

// The number an option takes, or nothing after a line saying what it must be.
std::optional<std::int64_t> Number(const char* option, const char* text, std::int64_t min,
                                   std::int64_t max, const char* unit) {
  std::optional<std::int64_t> number = midi::ParseBoundedNumber(text, min, max);
  if (!number) {
    common::Report(std::string(option) + " takes a whole number of " + unit + " from " +
                   std::to_string(min) + " to " + std::to_string(max) + ", not \"" + text + "\"");
  }
  return number;
}

}  // namespace

int UsageError() {
  (void)std::fprintf(stderr, "%sTry 'quillplay --help' for more information.\n", kUsage);
  return 2;
}

int ParseOptions(int argc, char** argv, Options* options) {
  static const option kLongOptions[] = {
      {"list", no_argument, nullptr, 'l'},
      {"port", required_argument, nullptr, 'p'},
      {"sysex-speed", required_argument, nullptr, kSysExSpeed},
      {"sysex-gap", required_argument, nullptr, kSysExGap},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  int option = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): parsed before any thread starts
  while ((option = getopt_long(argc, argv, "lp:hV", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 'l':
        options->list = true;
        break;
      case 'p':
        options->port = optarg;
        break;
      case kSysExSpeed:
        options->sysExSpeed = Number("--sysex-speed", optarg, midi::kMinSysExSpeed,
                                     midi::kMaxSysExSpeed, "bytes per second");
        if (!options->sysExSpeed) {
          return UsageError();
        }
        break;
      case kSysExGap:
        options->sysExGapMs =
            Number("--sysex-gap", optarg, 0, midi::kMaxSysExGapMs, "milliseconds");
        if (!options->sysExGapMs) {
          return UsageError();
        }
        break;
      case 'h':
        options->help = true;
        return 0;
      case 'V':
        options->version = true;
        return 0;
      default:
        return UsageError();
    }
  }
  for (int index = optind; index < argc; ++index) {
    options->files.emplace_back(argv[index]);
  }
  if (options->files.size() > 1 || (options->list && !options->files.empty())) {
    common::Report(options->list ? "--list takes no FILE" : "one FILE at most");
    return UsageError();
  }
  if (options->port && options->port->empty()) {
    common::Report("--port takes the name or client:port of a destination");
    return UsageError();
  }
  return 0;
}

}  // namespace quillplay::launcher
