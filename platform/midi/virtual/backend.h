// Named destinations that write what they receive to a log, for demonstrations and tests.
#pragma once

#include <memory>

#include "midi/backend.h"
#include "runtime/clock.h"

namespace quillplay::midi {

std::unique_ptr<Backend> MakeVirtualBackend(runtime::Clock& clock);

}  // namespace quillplay::midi
