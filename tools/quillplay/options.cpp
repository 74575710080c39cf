/*
 * Turns the command line into Options, checking each value as it is met, so that the first wrong
 * one ends the parsing. ParseOptions drives getopt_long; Number and Milliseconds convert values,
 * and ReportWrongOption words the faults getopt_long finds. Every failure prints its own line
 * first and then goes through UsageError, whose 2 becomes the exit status. The work rests on
 * getopt's global variables, and fields set before a failure stay set.
 */
#include "options.h"

#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/report.h"
#include "midi/user_limits.h"

namespace quillplay::launcher {
namespace {

constexpr const char* kUsage = "Usage: quillplay [OPTION]... [FILE]...\n";

// Long options without a short form.
enum : int { kSysExSpeed = 256, kSysExGap, kFileGap, kReset, kResetWait };

// SECONDS as milliseconds: a decimal number with at most three decimals.
std::optional<std::int64_t> Milliseconds(std::string_view text) {
  // "1.25" splits into "1" and "25", which is padded to "250" and gives 1250. Without a point the
  // fraction is empty and pads to "000", so "2" gives 2000.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // Refuses ".5", "1." and "1.2345": digits are needed on both sides of a point, and a fourth
  // decimal is not rounded away.
  if (whole.empty() || fraction.size() > 3 ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> seconds =
      midi::ParseBoundedNumber(whole, 0, kMaxFileGapMs / 1000);
  // Zeros go on the right because the digits are decimals: "5" becomes "500", half a second, not 5
  // milliseconds.
  std::string padded(fraction);
  padded.resize(3, '0');
  const std::optional<std::int64_t> thousandths = midi::ParseBoundedNumber(padded, 0, 999);
  // Each part can be within its own bound and the sum still too large: 3600.001 passes both and
  // comes to 3600001.
  if (!seconds || !thousandths || (*seconds * 1000) + *thousandths > kMaxFileGapMs) {
    return std::nullopt;
  }
  return (*seconds * 1000) + *thousandths;
}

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

// getopt's own message would begin with argv[0] as it came, unescaped: this one is a diagnostic
// like the others. `result` is what getopt_long returned, '?' or ':' (an argument missing).
void ReportWrongOption(int result, char** argv, const option* longOptions) {
  // optind is the next word to be read, so the one before it is normally the word at fault. Inside
  // a group of short letters optind has not moved on yet: for the x of "--list -xv" this finds
  // "--list", which the test of optopt below sorts out.
  const std::string_view last = optind > 0 ? argv[optind - 1] : "";
  const std::string_view name = last.substr(0, last.find('='));
  int matches = 0;
  const option* match = nullptr;
  // Repeats getopt_long's matching of shortened names: "--ver" fits verbose and version and is
  // ambiguous, while "--reset" fits reset exactly and so counts once, although reset-wait begins
  // with it too.
  for (const option* each = longOptions; name.starts_with("--") && each->name != nullptr; ++each) {
    if (std::string_view(each->name).starts_with(name.substr(2))) {
      ++matches;
      match = each;
      if (name.substr(2) == each->name) {
        matches = 1;
        break;
      }
    }
  }
  // A short option's fault leaves optopt its letter, which a long option named last need not be.
  if (name.starts_with("--") && (optopt == 0 || (match != nullptr && match->val == optopt))) {
    // The order matters: `match` is null without a match and merely the last candidate with
    // several, so the branches that use its name come after both. "--list=3" reaches the last one.
    if (matches == 0) {
      common::Report("unrecognized option '" + std::string(last) + "'");
    } else if (matches > 1) {
      common::Report("option '" + std::string(name) + "' is ambiguous");
    } else if (result == ':') {
      common::Report("option '--" + std::string(match->name) + "' requires an argument");
    } else {
      common::Report("option '--" + std::string(match->name) + "' doesn't allow an argument");
    }
    return;
  }
  const std::string letter(1, static_cast<char>(optopt));
  common::Report(result == ':' ? "option requires an argument -- '" + letter + "'"
                               : "invalid option -- '" + letter + "'");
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
      {"file-gap", required_argument, nullptr, kFileGap},
      {"reset", required_argument, nullptr, kReset},
      {"reset-wait", required_argument, nullptr, kResetWait},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  int option = 0;
  // Silences getopt's own messages. The colon that begins the short options below makes a missing
  // argument return ':' instead of '?', which ReportWrongOption needs to tell the two apart.
  opterr = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): parsed before any thread starts
  while ((option = getopt_long(argc, argv, ":lp:vhV", kLongOptions, nullptr)) != -1) {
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
        // An empty value would read later as an option that was not given, so a wrong number has
        // to stop here.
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
      case kFileGap:
        // The break leaves the switch on success; going past the block is the error path.
        if (const std::optional<std::int64_t> ms = Milliseconds(optarg)) {
          options->fileGapMs = *ms;
          break;
        }
        common::Report(std::string("--file-gap takes seconds from 0 to ") +
                       std::to_string(kMaxFileGapMs / 1000) +
                       ", with at most three decimals, not \"" + optarg + "\"");
        return UsageError();
      case kReset: {
        const std::string_view kind = optarg;
        if (kind == "gm") {
          options->reset = Reset::kGm;
        } else if (kind == "gs") {
          options->reset = Reset::kGs;
        } else if (kind == "xg") {
          options->reset = Reset::kXg;
        } else if (kind == "none") {
          options->reset = Reset::kNone;
        } else {
          common::Report(std::string("--reset takes gm, gs, xg or none, not \"") + optarg + "\"");
          return UsageError();
        }
        break;
      }
      case kResetWait:
        if (const std::optional<std::int64_t> ms =
                Number("--reset-wait", optarg, 0, midi::kMaxSysExGapMs, "milliseconds")) {
          options->resetWaitMs = *ms;
          break;
        }
        return UsageError();
      case 'v':
        options->verbose = true;
        break;
      case 'h':
        options->help = true;
        // Returns at once, so later words are not checked: "--help --bogus" succeeds, while
        // "--bogus --help" is an error.
        return 0;
      case 'V':
        options->version = true;
        return 0;
      default:
        ReportWrongOption(option, argv, kLongOptions);
        return UsageError();
    }
  }
  // GNU getopt_long normally moves the words that are not options behind the others, keeping their
  // order, so FILEs may stand before or between options.
  for (int index = optind; index < argc; ++index) {
    options->files.emplace_back(argv[index]);
  }
  // Tested after the loop, since a FILE may come before or after --list.
  if (options->list && !options->files.empty()) {
    common::Report("--list takes no FILE");
    return UsageError();
  }
  // Only the last --port counts here: an empty one followed by a named one is accepted.
  if (options->port && options->port->empty()) {
    common::Report("--port takes the name or client:port of a destination");
    return UsageError();
  }
  return 0;
}

}  // namespace quillplay::launcher
