// Taking an idle-sleep inhibitor from systemd-logind over the system bus.
#pragma once

#include "common/unique_fd.h"

namespace quillplay::system {

// Connects to the system bus and asks logind for a blocking "idle:sleep" inhibitor, which lasts as
// long as the returned descriptor is open. Gives up at once, with an empty descriptor, when
// cancelFd becomes readable; also empty when there is no bus, no logind, or it refuses.
common::UniqueFd TakeIdleInhibitor(int cancelFd);

}  // namespace quillplay::system
