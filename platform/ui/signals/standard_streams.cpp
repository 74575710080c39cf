#include "ui/signals/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "common/report.h"

namespace quillplay::ui {

void PrepareStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is this one, since those below it are open.
    const int placeholder = open("/dev/null", O_RDWR);
    if (placeholder != fd && placeholder >= 0) {
      close(placeholder);  // no /dev/null in its place: nothing better to put there
    }
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void NoteStandardOutputFailure() {
  static bool noted = false;
  if (noted || (!std::cout.bad() && std::ferror(stdout) == 0)) {
    return;
  }
  noted = true;
  common::Report("standard output cannot be written: the progress line is dropped");
}

}  // namespace quillplay::ui
