#include "sequencing/hand_over.h"

#include <algorithm>
#include <limits>

namespace quillplay::sequencing {
namespace {

runtime::Nanos DistanceToNearest(runtime::Nanos moment, std::span<const runtime::Nanos> dues) {
  const auto after = std::lower_bound(dues.begin(), dues.end(), moment);
  runtime::Nanos distance = std::numeric_limits<runtime::Nanos>::max();
  if (after != dues.end()) {
    distance = *after - moment;
  }
  if (after != dues.begin()) {
    distance = std::min(distance, moment - *std::prev(after));
  }
  return distance;
}

}  // namespace

runtime::Nanos QuietMomentIn(runtime::Nanos earliest, runtime::Nanos latest,
                             std::span<const runtime::Nanos> dues) {
  runtime::Nanos best = latest;
  runtime::Nanos bestDistance = DistanceToNearest(latest, dues);
  const auto consider = [&](runtime::Nanos moment) {
    moment = std::clamp(moment, earliest, latest);
    const runtime::Nanos distance = DistanceToNearest(moment, dues);
    if (distance > bestDistance || (distance == bestDistance && moment > best)) {
      best = moment;
      bestDistance = distance;
    }
  };
  consider(earliest);
  // The middle of each gap between two times is as far from both as a moment between them can be.
  for (std::size_t i = 1; i < dues.size(); ++i) {
    consider(dues[i - 1] + ((dues[i] - dues[i - 1]) / 2));
  }
  return best;
}

}  // namespace quillplay::sequencing
