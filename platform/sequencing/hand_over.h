// When the player hands messages over ahead of their time: in batches, at a moment when nothing
// handed over before is due, so that its own work never competes with a delivery.
#pragma once

#include <span>

#include "clock/clock.h"

namespace quillplay::sequencing {

// The moment in [earliest, latest] farthest from the times of the messages handed over (`handed`,
// ascending) and from `next`, the time of the one to hand over, which comes after them; of
// moments as far, the latest, which keeps the least waiting ahead of its time.
[[nodiscard]] runtime::Nanos QuietMomentIn(runtime::Nanos earliest, runtime::Nanos latest,
                                           std::span<const runtime::Nanos> handed,
                                           runtime::Nanos next);

}  // namespace quillplay::sequencing
