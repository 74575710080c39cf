// The feedback every front-end shows below the window, in words: made from the services' reports
// (common/feedback.h) and the window system's own state. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace quillplay::ui {

// Plain text, not yet made safe to show; an empty line is not shown.
struct FeedbackLines {
  std::string destination;  // where the music goes, and what is playing when the launcher says
  // The same without the time, which changes each second: for a line said once.
  std::string destinationSaid;
  std::string status;  // the display stopped, the song ended, the last SysEx being delivered
  // The same for a front-end with buttons: the state alone, naming no key to press.
  std::string windowStatus;
  std::string destinationName;  // as reported, empty until an output is open
  // When the launcher described the run and the song has begun: the file's name as given, and
  // "song.mid (2 of 3), 0:07 / 1:32".
  std::string playingName;
  std::string playingText;
  bool displayStopped = false;
  bool songEnded = false;
  std::string refusal;        // why the start was refused, in words, or empty
  bool ending = false;        // the program is ending: the window is gone, only the status is shown
  bool abandoning = false;    // while ending: the SysEx is being given up
  std::uint64_t version = 0;  // of the reports they were made from
};

class UiState;

FeedbackLines FeedbackLinesOf(const UiState& ui);

// The key that sends the quit command, from the menu bar or a button; 0 when none has one.
char QuitKeyOf(const UiState& ui);

}  // namespace quillplay::ui
