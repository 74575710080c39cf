/*
 * The distance to the nearest delivery can peak only at an end of the window or midway between two
 * neighbouring times, so only those moments are tried.
 */
#include "sequencing/hand_over.h"

#include <algorithm>

namespace quillplay::sequencing {
namespace {

runtime::Nanos DistanceToNearest(runtime::Nanos moment, std::span<const runtime::Nanos> handed,
                                 runtime::Nanos next) {
  const auto after = std::lower_bound(handed.begin(), handed.end(), moment);
  // A moment past `next` gets a negative distance and so loses to one before it.
  runtime::Nanos distance = (after != handed.end() ? *after : next) - moment;
  if (after != handed.begin()) {
    distance = std::min(distance, moment - *std::prev(after));
  }
  return distance;
}

}  // namespace

runtime::Nanos QuietMomentIn(runtime::Nanos earliest, runtime::Nanos latest,
                             std::span<const runtime::Nanos> handed, runtime::Nanos next) {
  runtime::Nanos best = latest;
  runtime::Nanos bestDistance = DistanceToNearest(latest, handed, next);
  const auto consider = [&](runtime::Nanos moment) {
    // A middle outside the window becomes one of its ends. The clamp needs earliest <= latest.
    moment = std::clamp(moment, earliest, latest);
    const runtime::Nanos distance = DistanceToNearest(moment, handed, next);
    if (distance > bestDistance || (distance == bestDistance && moment > best)) {
      best = moment;
      bestDistance = distance;
    }
  };
  consider(earliest);
  // The middle of each gap between two times is as far from both as a moment between them can be.
  for (std::size_t i = 0; i < handed.size(); ++i) {
    const runtime::Nanos following = i + 1 < handed.size() ? handed[i + 1] : next;
    // With 10 and 20 handed over, next 40 and the window [0, 35], 35 is 5 away, 0 is 10 away and
    // 30 is 10 away too: 30 wins as the later.
    consider(handed[i] + ((following - handed[i]) / 2));
  }
  return best;
}

}  // namespace quillplay::sequencing
