// A destination's address in the backend's own terms, for tools that show destinations to people.
#pragma once

#include <string>

#include "platform/midi.h"

namespace quillplay::midi {

// "client:port" on the ALSA sequencer; empty for a backend without addresses or an unknown
// destination.
std::string DestinationAddress(MIDIEndpointRef destination);

// The name of the ALSA client the destination belongs to; empty where there is none.
std::string DestinationClient(MIDIEndpointRef destination);

}  // namespace quillplay::midi
