// The table of backends, chosen by name.
#pragma once

#include <memory>

#include "clock/clock.h"
#include "midi/backend.h"

namespace quillplay::midi {

// The backend named by QUILLPLAY_MIDI_BACKEND ("alsa" when unset). Null, after one line on standard
// error that lists the backends, when the name is unknown. Its outputs keep time by `clock`.
std::unique_ptr<Backend> MakeChosenBackend(runtime::Clock& clock);

}  // namespace quillplay::midi
