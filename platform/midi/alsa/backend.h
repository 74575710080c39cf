// The ALSA sequencer, through libasound.
#pragma once

#include <memory>

#include "midi/backend.h"
#include "runtime/clock.h"

namespace quillplay::midi {

std::unique_ptr<Backend> MakeAlsaBackend(runtime::Clock& clock);

}  // namespace quillplay::midi
