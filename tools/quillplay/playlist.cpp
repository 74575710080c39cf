/*
 * Joins songs into one single-track MIDI file of fixed tempo. Each event's beat is turned into
 * seconds by its own song's tempo map, then into ticks of the joined file. JoinSongs carries two
 * values from song to song: the start in seconds and the tick of the last event written.
 * SongSeconds gives the lengths that move the start on.
 */
#include "playlist.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "midi/message.h"
#include "sequencing/play_order.h"
#include "sequencing/smf_writer.h"
#include "sequencing/tempo_map.h"

namespace quillplay::launcher {
namespace {

// At 120 beats a minute and 25000 ticks a beat, a tick is 20 microseconds: finer than any
// instrument can tell, so that the files' own times are kept.
constexpr std::uint16_t kTicksPerBeat = 25000;
constexpr std::uint32_t kMicrosecondsPerBeat = 500'000;
// 25000 * 1000000 / 500000 is 50000 ticks a second. It holds only while the track starts with this
// tempo and the file is written with this division.
constexpr double kTicksPerSecond = kTicksPerBeat * 1e6 / kMicrosecondsPerBeat;

// A message as a track holds it, so that the reader gives back the same bytes.
void AppendMessage(std::vector<std::uint8_t>& track, std::span<const std::uint8_t> bytes) {
  if (bytes.front() == 0xF0) {
    // The status byte stands before the length, which counts only the rest: a message of 6 bytes
    // is stored as F0, 5 and its last 5 bytes.
    track.push_back(0xF0);
    sequencing::AppendVlq(track, bytes.size() - 1);
    track.insert(track.end(), bytes.begin() + 1, bytes.end());
  } else if (midi::IsSysExPacket(bytes)) {
    track.push_back(0xF7);  // sent as it stands
    sequencing::AppendVlq(track, bytes.size());
    track.insert(track.end(), bytes.begin(), bytes.end());
  } else {
    track.insert(track.end(), bytes.begin(), bytes.end());
  }
}

std::uint64_t Ticks(double seconds) {
  // Negative times become 0 first, because the result is unsigned.
  return static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * kTicksPerSecond));
}

std::int64_t Milliseconds(double seconds) {
  return std::llround(seconds * 1000);
}

}  // namespace

double SongSeconds(const sequencing::SmfFile& file) {
  const sequencing::Smf& smf = file.smf;
  double longest = 0;
  for (const sequencing::SmfTrack& each : smf.tracks) {
    // Measured to the end of the longest track, not to the last message, so silence at the end
    // counts.
    longest = std::max(longest, static_cast<double>(each.endTick) / smf.ticksPerBeat);
  }
  return sequencing::TempoMap(smf).SecondsAtBeat(longest);
}

std::vector<std::uint8_t> JoinSongs(const std::vector<PlaylistEntry>& entries,
                                    std::vector<SongSpan>* spans) {
  std::vector<std::uint8_t> track = sequencing::TrackWithTempo(kMicrosecondsPerBeat);
  std::uint64_t last = 0;
  double start = 0;
  std::vector<std::uint8_t> scratch;
  for (const PlaylistEntry& entry : entries) {
    const sequencing::SmfFile& file = *entry.file;
    const sequencing::Smf& smf = file.smf;
    const sequencing::TempoMap tempo(smf);
    start += static_cast<double>(entry.pauseBeforeMs) / 1000;
    for (const std::uint32_t event : sequencing::PlayOrder(smf, file.Bytes())) {
      const double beat = static_cast<double>(smf.events[event].tick) / smf.ticksPerBeat;
      // Ticks come from the absolute time, so rounding does not add up over the events. Never
      // going below `last` keeps the unsigned difference from wrapping.
      const std::uint64_t due = std::max(last, Ticks(start + tempo.SecondsAtBeat(beat)));
      sequencing::AppendVlq(track, due - last);
      last = due;
      AppendMessage(track, sequencing::MessageBytes(file.Bytes(), smf.events[event], &scratch));
    }
    const double length = SongSeconds(file);
    if (spans != nullptr) {
      // The pause is already in `start`: after a song of 10 seconds and a pause of 1000, the next
      // span starts at 11000.
      spans->push_back({.startMs = Milliseconds(start), .lengthMs = Milliseconds(length)});
    }
    start += length;
  }
  // Keeps the silence after the last message of the last song in the joined file.
  const std::uint64_t end = std::max(last, Ticks(start));
  return sequencing::SingleTrackSmf(std::move(track), end - last, kTicksPerBeat);
}

}  // namespace quillplay::launcher
