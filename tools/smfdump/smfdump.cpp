// smfdump [--summary] FILE: what the player would send for FILE, without playing it.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/finish_output.h"
#include "common/report.h"
#include "sequencing/play_order.h"
#include "sequencing/smf_reader.h"
#include "sequencing/syx_file.h"
#include "sequencing/tempo_map.h"

namespace {

using quillplay::sequencing::Smf;
using quillplay::sequencing::SmfFile;
using quillplay::sequencing::TempoMap;
using quillplay::tools::FinishOutput;

// The length is in beats. The cast comes before the division to keep fractions: 720 ticks at 480
// per beat give 1.5, not 1.
double TrackLength(const Smf& smf, std::size_t track) {
  return static_cast<double>(smf.tracks[track].endTick) / smf.ticksPerBeat;
}

// Gives 0 for a file without tracks, so the summary still has a length to print.
double LongestTrack(const Smf& smf) {
  double longest = 0.0;
  for (std::size_t track = 0; track < smf.tracks.size(); ++track) {
    longest = std::max(longest, TrackLength(smf, track));
  }
  return longest;
}

// The length is in beats, and the tempo map turns that same beat into seconds, so both figures
// mark the end of the longest track.
void PrintSummary(const SmfFile& file, const TempoMap& tempo) {
  const Smf& smf = file.smf;
  const double length = LongestTrack(smf);
  std::printf("tracks %zu messages %zu bytes %zu length %.6f seconds %.6f\n", smf.tracks.size(),
              smf.events.size(), smf.messageBytes, length, tempo.SecondsAtBeat(length));
}

// PlayOrder gives indexes into smf.events across the tracks, so each line looks its track up from
// the index. `line` and `scratch` live outside the loop to be reused from message to message.
void PrintMessages(const SmfFile& file, const TempoMap& tempo) {
  const Smf& smf = file.smf;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  std::vector<std::uint8_t> scratch;
  for (const std::uint32_t index : quillplay::sequencing::PlayOrder(smf, file.Bytes())) {
    const auto& event = smf.events[index];
    const double beat = static_cast<double>(event.tick) / smf.ticksPerBeat;
    char head[96];
    (void)std::snprintf(
        head, sizeof head, "%u %llu %.6f %.6f", quillplay::sequencing::TrackOfEvent(smf, index),
        static_cast<unsigned long long>(event.tick), beat, tempo.SecondsAtBeat(beat));
    line = head;
    // Two lowercase digits per byte, high half first: 0x9C is added as " 9c".
    for (const std::uint8_t byte : MessageBytes(file.Bytes(), event, &scratch)) {
      line += ' ';
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0xFU];
    }
    line += '\n';
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // Runs over the tracks, not the messages, so a track without messages gets its length line too.
  for (std::size_t track = 0; track < smf.tracks.size(); ++track) {
    std::printf("length %zu %.6f\n", track, TrackLength(smf, track));
  }
}

constexpr const char* kUsage = "Usage: smfdump [--summary] FILE\n";

void PrintHelp() {
  std::printf(
      "%s"
      "Print what the player would send for the Standard MIDI File FILE, without sending it:\n"
      "one line per message in play order (TRACK TICK BEAT SECONDS HEX), then each track's\n"
      "length in beats (length TRACK BEATS). A FILE ending in .syx is a raw SysEx file, listed\n"
      "as the player sends it: each message when the one before is through at 60000 bytes/s.\n"
      "\n"
      "  -s, --summary   print one line of totals instead\n"
      "  -h, --help      show this help and exit\n"
      "  -V, --version   show the version and exit\n"
      "\n"
      "Exit status: 0 when FILE was read and printed, 1 when it was refused or the output could\n"
      "not be written, 2 for a wrong command line.\n",
      kUsage);
}

struct Options {
  bool summary = false;
  const char* path = nullptr;
  // -1 means go on and read `path`; 0 or more is the status to exit with, and `path` is then still
  // null.
  int exit_status = -1;  // set when the program ends without reading a file
};

Options ParseOptions(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"summary", no_argument, nullptr, 's'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  // Returns a copy of the options with status 2, so that each place that finds a mistake can
  // return it directly.
  const auto usage_error = [&options]() {
    (void)std::fprintf(stderr, "%sTry 'smfdump --help' for more information.\n", kUsage);
    options.exit_status = 2;
    return options;
  };
  int option = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): parsed before any thread starts
  while ((option = getopt_long(argc, argv, "shV", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 's':
        options.summary = true;
        break;
      case 'h':
        PrintHelp();
        options.exit_status = FinishOutput();
        return options;
      case 'V':
        std::printf("smfdump %s\n", QUILLPLAY_VERSION);
        options.exit_status = FinishOutput();
        return options;
      // getopt_long has already printed what was wrong with the option, so only the usage follows.
      default:
        return usage_error();
    }
  }
  // optind is the first operand once the options are parsed: for "smfdump -s a.mid" argc is 3 and
  // optind 2, which leaves the one FILE.
  if (argc - optind != 1) {
    if (argc - optind > 1) {
      (void)std::fprintf(stderr, "smfdump: one FILE only\n");
    } else {
      (void)std::fprintf(stderr, "smfdump: missing FILE\n");
    }
    return usage_error();
  }
  options.path = argv[optind];
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  quillplay::common::SetProgramName("smfdump");
  const Options options = ParseOptions(argc, argv);
  // Must come before any use of options.path, which is null whenever a status is set.
  if (options.exit_status >= 0) {
    return options.exit_status;
  }
  SmfFile file;
  if (quillplay::sequencing::IsSyxPath(options.path)) {
    // As the player sends it, at the program's own SysEx speed.
    constexpr std::int64_t kSysExSpeed = 60000;
    quillplay::sequencing::SyxFile syx;
    // SyxAsSong runs only after a successful read, and fills the same SmfFile as the other branch,
    // so the printing below serves both kinds. A message of 6000 bytes takes 0.1 s at this speed.
    if (quillplay::sequencing::ReadSyxFile(options.path, options.path, &syx) != 0 ||
        quillplay::sequencing::SyxAsSong(syx, options.path, kSysExSpeed, 0, &file) != 0) {
      return 1;
    }
  } else if (quillplay::sequencing::ReadSmfFile(options.path, options.path, &file) != 0) {
    return 1;
  }
  const TempoMap tempo(file.smf);
  if (options.summary) {
    PrintSummary(file, tempo);
  } else {
    PrintMessages(file, tempo);
  }
  // The results of the print calls are dropped above, so a failed write can reach the exit status
  // only through FinishOutput.
  return FinishOutput();
}
