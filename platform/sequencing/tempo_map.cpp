#include "sequencing/tempo_map.h"

#include <algorithm>
#include <cmath>

namespace quillplay::sequencing {

namespace {
constexpr std::uint32_t kDefaultMicrosecondsPerBeat = 500'000;
constexpr double kDefaultSecondsPerBeat = kDefaultMicrosecondsPerBeat / 1e6;
}  // namespace

TempoMap::TempoMap()
    : segments_{{0.0, 0.0, kDefaultSecondsPerBeat, 0, kDefaultMicrosecondsPerBeat}} {}

TempoMap::TempoMap(const Smf& smf) : TempoMap() {
  // Changes from every track in one line of time; at the same tick the later one in the file wins.
  std::vector<TempoChange> changes = smf.tempoChanges;
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  for (const TempoChange& change : changes) {
    const double beat = static_cast<double>(change.tick) / smf.ticksPerBeat;
    // A tempo of 0 would stop time for good; take the shortest beat that can be written instead.
    const std::uint32_t microseconds = std::max(change.microsecondsPerQuarter, 1U);
    const double secondsPerBeat = microseconds / 1e6;
    Segment& last = segments_.back();
    if (beat == last.beat) {
      last.secondsPerBeat = secondsPerBeat;
      last.microsecondsPerBeat = microseconds;
    } else {
      const double seconds = last.seconds + (beat - last.beat) * last.secondsPerBeat;
      segments_.push_back(Segment{beat, seconds, secondsPerBeat, change.tick, microseconds});
    }
  }
}

double TempoMap::SecondsAtBeat(double beat) const {
  auto after = std::upper_bound(segments_.begin(), segments_.end(), beat,
                                [](double b, const Segment& segment) { return b < segment.beat; });
  const Segment& segment = after == segments_.begin() ? segments_.front() : *(after - 1);
  return segment.seconds + (beat - segment.beat) * segment.secondsPerBeat;
}

double TempoMap::BeatAtSeconds(double seconds) const {
  auto after =
      std::upper_bound(segments_.begin(), segments_.end(), seconds,
                       [](double s, const Segment& segment) { return s < segment.seconds; });
  const Segment& segment = after == segments_.begin() ? segments_.front() : *(after - 1);
  return segment.beat + (seconds - segment.seconds) / segment.secondsPerBeat;
}

bool TempoMap::WholeMillisecondsApart(const EventList& events, std::span<const std::uint32_t> order,
                                      double ticksPerBeat) const {
  // Times in microseconds times ticks a beat, which makes every tick's time whole; only their
  // remainders by a millisecond in those units matter. Divisions are below 2^15 (an SMPTE one is
  // its ticks per half second), so no product below overflows.
  constexpr double kMostTicksPerBeat = 1 << 15;
  if (!(ticksPerBeat >= 1 && ticksPerBeat <= kMostTicksPerBeat) ||
      std::floor(ticksPerBeat) != ticksPerBeat) {
    return false;
  }
  const std::uint64_t millisecond = 1000 * static_cast<std::uint64_t>(ticksPerBeat);
  const auto advance = [&](std::uint64_t from, std::uint64_t ticks, std::uint32_t perBeat) {
    return (from + ((ticks % millisecond) * (perBeat % millisecond))) % millisecond;
  };
  std::size_t segment = 0;
  std::uint64_t atSegment = 0;  // the remainder at the segment's first tick
  bool first = true;
  std::uint64_t firstRemainder = 0;
  for (const std::uint32_t index : order) {
    const std::uint64_t tick = events[index].tick;
    while (segment + 1 < segments_.size() && segments_[segment + 1].tick <= tick) {
      atSegment = advance(atSegment, segments_[segment + 1].tick - segments_[segment].tick,
                          segments_[segment].microsecondsPerBeat);
      ++segment;
    }
    const std::uint64_t remainder =
        advance(atSegment, tick - segments_[segment].tick, segments_[segment].microsecondsPerBeat);
    if (first) {
      first = false;
      firstRemainder = remainder;
    } else if (remainder != firstRemainder) {
      return false;
    }
  }
  return true;
}

}  // namespace quillplay::sequencing
