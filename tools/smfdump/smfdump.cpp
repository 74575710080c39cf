// smfdump [--summary] FILE: what the player would send for FILE, without playing it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sequencing/play_order.h"
#include "sequencing/smf_reader.h"
#include "sequencing/tempo_map.h"

namespace {

using quillplay::sequencing::Smf;
using quillplay::sequencing::SmfFile;
using quillplay::sequencing::TempoMap;

double TrackLength(const Smf& smf, std::size_t track) {
  return static_cast<double>(smf.tracks[track].end_tick) / smf.ticks_per_beat;
}

double LongestTrack(const Smf& smf) {
  double longest = 0.0;
  for (std::size_t track = 0; track < smf.tracks.size(); ++track) {
    longest = std::max(longest, TrackLength(smf, track));
  }
  return longest;
}

void PrintSummary(const SmfFile& file, const TempoMap& tempo) {
  const Smf& smf = file.smf;
  const double length = LongestTrack(smf);
  std::printf("tracks %zu messages %zu bytes %zu length %.6f seconds %.6f\n", smf.tracks.size(),
              smf.events.size(), smf.message_bytes, length, tempo.SecondsAtBeat(length));
}

void PrintMessages(const SmfFile& file, const TempoMap& tempo) {
  const Smf& smf = file.smf;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  std::vector<std::uint8_t> scratch;
  for (const std::uint32_t index : quillplay::sequencing::PlayOrder(smf, file.Bytes())) {
    const auto& event = smf.events[index];
    const double beat = static_cast<double>(event.tick) / smf.ticks_per_beat;
    char head[96];
    (void)std::snprintf(
        head, sizeof head, "%u %llu %.6f %.6f", quillplay::sequencing::TrackOfEvent(smf, index),
        static_cast<unsigned long long>(event.tick), beat, tempo.SecondsAtBeat(beat));
    line = head;
    for (const std::uint8_t byte : MessageBytes(file.Bytes(), event, &scratch)) {
      line += ' ';
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0xFU];
    }
    line += '\n';
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
  }
  for (std::size_t track = 0; track < smf.tracks.size(); ++track) {
    std::printf("length %zu %.6f\n", track, TrackLength(smf, track));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool summary = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--summary") == 0) {
      summary = true;
    } else if (path == nullptr && (argv[i][0] != '-' || argv[i][1] == '\0')) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    (void)std::fputs("usage: smfdump [--summary] FILE\n", stderr);
    return 2;
  }
  SmfFile file;
  if (quillplay::sequencing::ReadSmfFile(path, path, &file) != 0) {
    return 1;
  }
  const TempoMap tempo(file.smf);
  if (summary) {
    PrintSummary(file, tempo);
  } else {
    PrintMessages(file, tempo);
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
