// A destination's address in the backend's own terms, for tools that show destinations to people.
#pragma once

#include <string>

#include "platform/midi.h"

namespace quillplay::midi {

// "client:port" on the ALSA sequencer; empty for a backend without addresses or an unknown
// destination.
std::string DestinationAddress(MIDIEndpointRef destination);

}  // namespace quillplay::midi
