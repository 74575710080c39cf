// Beats to seconds and back through a file's tempo changes; 120 beats per minute until the first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sequencing/smf.h"

namespace quillplay::sequencing {

class TempoMap {
 public:
  TempoMap();  // 120 beats per minute throughout
  explicit TempoMap(const Smf& smf);

  [[nodiscard]] double SecondsAtBeat(double beat) const;
  [[nodiscard]] double BeatAtSeconds(double seconds) const;

  // Whether the events at `order` (indices into `events`, by tick) all fall a whole number of
  // milliseconds apart, worked out exactly: `ticksPerBeat` not whole makes them not.
  [[nodiscard]] bool WholeMillisecondsApart(const EventList& events,
                                            std::span<const std::uint32_t> order,
                                            double ticksPerBeat) const;

 private:
  // A stretch of constant tempo, from its first beat on.
  struct Segment {
    double beat;
    double seconds;
    double secondsPerBeat;
    std::uint64_t tick;
    std::uint32_t microsecondsPerBeat;
  };
  std::vector<Segment> segments_;
};

}  // namespace quillplay::sequencing
