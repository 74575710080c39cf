// Descriptors 0, 1 and 2 as the caller left them. One that is closed would be taken by the next
// open(), and what is then written to that stream, or read from it, would go to a file of ours.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace quillplay::common {

// Before the first descriptor of ours is opened: gives /dev/null to each of 0, 1 and 2 that is
// closed. Says which were closed, by descriptor.
inline std::array<bool, 3> FillClosedStandardDescriptors() {
  std::array<bool, 3> closed{};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    closed.at(static_cast<std::size_t>(fd)) = true;
    // The lowest free descriptor is this one, since those below it are open.
    const int placeholder = open("/dev/null", O_RDWR);
    if (placeholder != fd && placeholder >= 0) {
      close(placeholder);  // no /dev/null in its place: nothing better to put there
    }
  }
  return closed;
}

}  // namespace quillplay::common
