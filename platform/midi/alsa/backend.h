// The ALSA sequencer, through libasound.
#pragma once

#include <memory>

#include "clock/clock.h"
#include "midi/backend.h"

namespace quillplay::midi {

std::unique_ptr<Backend> MakeAlsaBackend(runtime::Clock& clock);

}  // namespace quillplay::midi
