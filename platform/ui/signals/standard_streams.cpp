/*
 * Shields the process from closed or broken standard streams at the start, and reports lost output
 * once at the end.
 */
#include "ui/signals/standard_streams.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "common/report.h"
#include "common/standard_descriptors.h"

namespace quillplay::ui {

void PrepareStandardStreams() {
  static_cast<void>(common::FillClosedStandardDescriptors());
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void NoteStandardOutputFailure() {
  static bool noted = false;
  // C++ streams and C stdio keep separate error flags, so either one counts as a failure.
  if (noted || (!std::cout.bad() && std::ferror(stdout) == 0)) {
    return;
  }
  noted = true;
  common::Report("standard output cannot be written: the progress line is dropped");
}

}  // namespace quillplay::ui
