// What shows the window system's objects to the user: a terminal, or nothing at all.
#pragma once

#include <memory>
#include <string_view>

namespace quillplay::ui {

class FrontEnd {
 public:
  FrontEnd() = default;
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;
  virtual ~FrontEnd() = default;

  // The descriptor the event loop polls for the user's input, or -1.
  [[nodiscard]] virtual int InputFd() const { return -1; }
  // Called by the event loop when InputFd is ready; keys become commands here.
  virtual void ReadInput() {}

  // Something drawn has changed; Refresh redraws once, if anything changed.
  virtual void Invalidate() {}
  virtual void Refresh() {}

  // The event loop has returned: what the program writes next must not land in the drawing.
  virtual void LoopEnded() {}

  // Around the program's own code (command handlers, timer callbacks): what it writes meanwhile
  // lands above the drawing, and a process that ends in there leaves its last words on screen.
  virtual void BeginProgramCode() {}
  virtual void EndProgramCode() {}

  // Shows a stop alert and returns once it is dismissed, or at once where it cannot be seen.
  virtual void Alert(std::string_view title, std::string_view explanation) = 0;
};

// The terminal front-end when there is a controlling terminal in the foreground and TERM is not
// "dumb"; with TERM "dumb" or unset, one that draws nothing but reads the keys typed into standard
// input when that is a terminal in the foreground; the headless one otherwise.
std::unique_ptr<FrontEnd> MakeFrontEnd();

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd();

// An alert where none can be shown: one line on standard error, `TITLE: EXPLANATION`.
void AlertLine(std::string_view title, std::string_view explanation);

}  // namespace quillplay::ui
