// The end of a run with output still being delivered, as the user sees it, and the end of the
// process by the signal that asked it to quit.
#pragma once

#include "common/feedback.h"

namespace quillplay::ui {

class UiState;

// Shows what is left once the wait has lasted a moment (a long SysEx at the end must not look
// like a hang), waits a tenth of a second in the event loop's wait (the front-end answers
// meanwhile), and returns true when the user quits again (a quitting signal, the quit key, Ctrl-C,
// Ctrl-\ or a window's quit) half a second or more after what is left was shown, to give the
// SysEx up; an earlier quit is taken and ignored. Main thread only.
bool WatchDelivery(UiState& ui, const common::Delivery& left);

// Everything has been delivered: what was shown of it goes.
void DeliveryDone(UiState& ui);

// After the cleanup of a quit that a quitting signal (or its key) asked for: ends the process by
// that signal with its default action, so that the shell sees it (130 for SIGINT, 143 for SIGTERM)
// and a loop over files stops; no core file for SIGQUIT. Returns when there was no such signal.
void EndByQuitSignal();

}  // namespace quillplay::ui
