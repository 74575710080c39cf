// `quillplay --list`: the destinations as the program sees them, and the one it would play to.
#pragma once

namespace quillplay::launcher {

// Prints the list on standard output. Returns the exit status: 1 when the MIDI service cannot run
// (it has said why on standard error) or the list cannot be written.
int ListDestinations();

}  // namespace quillplay::launcher
