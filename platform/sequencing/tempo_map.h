// Beats to seconds and back through a file's tempo changes; 120 beats per minute until the first.
#pragma once

#include <vector>

#include "sequencing/smf.h"

namespace quillplay::sequencing {

class TempoMap {
 public:
  TempoMap();  // 120 beats per minute throughout
  explicit TempoMap(const Smf& smf);

  [[nodiscard]] double SecondsAtBeat(double beat) const;
  [[nodiscard]] double BeatAtSeconds(double seconds) const;

 private:
  // A stretch of constant tempo, from its first beat on.
  struct Segment {
    double beat;
    double seconds;
    double secondsPerBeat;
  };
  std::vector<Segment> segments_;
};

}  // namespace quillplay::sequencing
