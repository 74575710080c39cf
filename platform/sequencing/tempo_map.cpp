#include "sequencing/tempo_map.h"

#include <algorithm>

namespace quillplay::sequencing {

namespace {
constexpr double kDefaultSecondsPerBeat = 0.5;
}  // namespace

TempoMap::TempoMap() : segments_{{0.0, 0.0, kDefaultSecondsPerBeat}} {}

TempoMap::TempoMap(const Smf& smf) : TempoMap() {
  // Changes from every track in one line of time; at the same tick the later one in the file wins.
  std::vector<TempoChange> changes = smf.tempoChanges;
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  for (const TempoChange& change : changes) {
    const double beat = static_cast<double>(change.tick) / smf.ticksPerBeat;
    // A tempo of 0 would stop time for good; take the shortest beat that can be written instead.
    const double secondsPerBeat = std::max(change.microsecondsPerQuarter, 1U) / 1e6;
    Segment& last = segments_.back();
    if (beat == last.beat) {
      last.secondsPerBeat = secondsPerBeat;
    } else {
      const double seconds = last.seconds + (beat - last.beat) * last.secondsPerBeat;
      segments_.push_back(Segment{beat, seconds, secondsPerBeat});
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

}  // namespace quillplay::sequencing
