// When the player hands messages over ahead of their time: in batches, at a moment when nothing
// handed over before is due, so that its own work never competes with a delivery.
#pragma once

#include <span>

#include "clock/clock.h"

namespace quillplay::sequencing {

// The moment in [earliest, latest] farthest from every time in `dues` (ascending); of moments as
// far, the latest, which keeps the least waiting ahead of its time.
[[nodiscard]] runtime::Nanos QuietMomentIn(runtime::Nanos earliest, runtime::Nanos latest,
                                           std::span<const runtime::Nanos> dues);

}  // namespace quillplay::sequencing
