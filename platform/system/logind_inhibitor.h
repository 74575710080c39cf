// Taking an idle-sleep inhibitor from systemd-logind over the system bus.
#pragma once

#include <string>

#include "common/unique_fd.h"

namespace quillplay::system {

struct InhibitorReply {
  common::UniqueFd inhibitor;  // empty when none was given
  bool noBus = false;          // there is no system bus to ask
  std::string failure;         // why none was given, when there is a bus
};

// Connects to the system bus and asks logind for a blocking "idle:sleep" inhibitor, which lasts as
// long as the returned descriptor is open. Gives up at once, with no inhibitor and no failure,
// when cancelFd becomes readable.
InhibitorReply TakeIdleInhibitor(int cancelFd);

}  // namespace quillplay::system
