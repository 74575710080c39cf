// The standard streams are the launcher's, in whatever state it left them: closed, a pipe whose
// reader has gone, a full device. None of that may end the process or change its exit status.
#pragma once

namespace quillplay::ui {

// Before the first descriptor of ours is opened: descriptors 0, 1 and 2 that are closed get
// /dev/null, so that no later open() lands there and has diagnostics or the progress line
// written into it; and SIGPIPE is ignored, so that a write to a pipe without a reader fails with
// EPIPE on any thread instead of killing the process.
void PrepareStandardStreams();

// After the program's own code has run: when standard output could not take what it wrote (the
// progress line), says so once on standard error. The line is dropped; nothing else changes.
void NoteStandardOutputFailure();

}  // namespace quillplay::ui
