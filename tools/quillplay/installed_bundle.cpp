/*
 * Finds the bundle's executable relative to the real place of the running command, and checks that
 * it may be executed before giving out its path.
 */
#include "installed_bundle.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/errno_text.h"
#include "common/report.h"

namespace quillplay::launcher {

std::optional<std::string> InstalledExecutable() {
  std::string self(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as too long; errno means something only for a negative length.
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) {
    common::Report("cannot find where this command is installed: " +
                   common::ErrnoText(length < 0 ? errno : ENAMETOOLONG));
    return std::nullopt;
  }
  self.resize(static_cast<std::size_t>(length));
  const std::string executable = self.substr(0, self.rfind('/') + 1) + QUILLPLAY_BUNDLE_FROM_BINDIR
                                 "/Contents/MacOS/Quillplay";
  if (::access(executable.c_str(), X_OK) != 0) {
    common::Report("cannot run the installed program " + executable + ": " +
                   common::ErrnoText(errno));
    return std::nullopt;
  }
  return executable;
}

}  // namespace quillplay::launcher
