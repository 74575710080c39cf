// Named destinations that write what they receive to a log, for demonstrations and tests.
#pragma once

#include <memory>

#include "clock/clock.h"
#include "midi/backend.h"

namespace quillplay::midi {

std::unique_ptr<Backend> MakeVirtualBackend(runtime::Clock& clock);

}  // namespace quillplay::midi
