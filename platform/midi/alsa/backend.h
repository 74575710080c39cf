// The ALSA sequencer, through libasound.
#pragma once

#include <memory>

#include "midi/backend.h"

namespace quillplay::midi {

std::unique_ptr<Backend> MakeAlsaBackend();

}  // namespace quillplay::midi
