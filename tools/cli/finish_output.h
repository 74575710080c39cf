// The last step of a command that prints: what it printed must have been written.
#pragma once

#include <cerrno>
#include <cstdio>

#include "common/errno_text.h"
#include "common/report.h"

namespace quillplay::tools {

// 0 once standard output is written out, else 1 after one line saying why (a full disk, a closed
// pipe), so that a truncated listing never passes for a whole one. `closedAtStart`: the command
// found standard output closed and gave it /dev/null, where nothing reaches the caller either.
inline int FinishOutput(bool closedAtStart = false) {
  if (!closedAtStart && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  const int error = closedAtStart ? EBADF : errno != 0 ? errno : EIO;
  common::Report("cannot write the output: " + common::ErrnoText(error));
  return 1;
}

}  // namespace quillplay::tools
