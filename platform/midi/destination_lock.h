// Keeps two runs of this program from sending to one destination at once, which would interleave
// two songs or two SysEx dumps in the instrument. The lock is a unix socket bound to an abstract
// name made from the destination's identity: there is no file that someone could remove, make
// first or swap for a link, nothing depends on the environment, and the kernel lets it go however
// the process ends, SIGKILL included. The name is the same for every user of the machine, since
// two users' songs would mix in one instrument just the same.
#pragma once

#include <string>

#include "common/unique_fd.h"
#include "platform/types.h"

namespace quillplay::midi {

// Takes the lock of the destination known by `identity` (named `name` in diagnostics) into *held.
// kMIDINotPermitted, after one line naming the process that holds it, when another run does.
// Where the lock cannot be had for a fault of its own (no socket), says so in one line and returns
// noErr without a lock: the run is not refused for that.
OSStatus LockDestination(const std::string& name, const std::string& identity,
                         common::UniqueFd* held);

}  // namespace quillplay::midi
