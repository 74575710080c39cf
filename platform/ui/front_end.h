// What shows the window system's objects to the user: a desktop window, a terminal, or nothing.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillplay::ui {

class WindowHost;

class FrontEnd {
 public:
  FrontEnd() = default;
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;
  virtual ~FrontEnd() = default;

  // The descriptor the event loop polls for the user's input, or -1.
  [[nodiscard]] virtual int InputFd() const { return -1; }
  // Called by the event loop when InputFd is ready; keys become commands here (or dismiss an
  // alert), and once the ending has begun only a quit counts.
  virtual void ReadInput() {}
  // The program is ending (its loop has returned, or it exits from inside the loop) with output
  // still being delivered: from now on the user's input and the front-end's controls only quit
  // again, and no command reaches the program.
  virtual void BeginEnding() {}
  // Once the ending has begun: whether the user has quit again (a key, or a window's quit
  // command) since the last call.
  virtual bool TakeQuitRequest() { return false; }

  // A front-end with a main context of its own joins the event loop's wait: PrepareWait adds its
  // descriptors and may bring the deadline forward (nanoseconds on the loop's clock, as now is);
  // FinishWait gets them back with what poll found, once per PrepareWait, and dispatches what is
  // ready.
  virtual void PrepareWait(std::vector<pollfd>* /*fds*/, std::int64_t /*now*/,
                           std::int64_t* /*deadline*/) {}
  virtual void FinishWait(std::span<const pollfd> /*fds*/) {}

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

// The one QUILLPLAY_FRONT_END names (desktop, terminal or headless); unset, the desktop when a
// display can be opened, else as MakeTerminalOrHeadlessFrontEnd. A desktop asked for by name that
// cannot be had is one line on standard error, and the next one down.
std::unique_ptr<FrontEnd> MakeFrontEnd(WindowHost& host);

// The terminal front-end when there is a controlling terminal in the foreground and TERM is not
// "dumb"; with TERM "dumb" or unset, one that draws nothing but reads the keys typed into standard
// input when that is a terminal in the foreground; the headless one otherwise.
std::unique_ptr<FrontEnd> MakeTerminalOrHeadlessFrontEnd(WindowHost& host);

// The desktop front-end from the bundle's module, or null with the reason in *why.
std::unique_ptr<FrontEnd> MakeDesktopFrontEnd(WindowHost& host, std::string* why);

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd();

// An alert where none can be shown: one line on standard error, `TITLE: EXPLANATION`.
void AlertLine(std::string_view title, std::string_view explanation);

}  // namespace quillplay::ui
