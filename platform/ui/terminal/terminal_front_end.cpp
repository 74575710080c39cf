// The terminal front-end: a few lines on /dev/tty, redrawn in place, and keys as commands; on a
// terminal that cannot draw, the keys alone.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "common/report.h"
#include "common/unique_fd.h"
#include "common/write_all.h"
#include "ui/front_end.h"
#include "ui/model/feedback_lines.h"
#include "ui/model/scene.h"
#include "ui/terminal/job_control.h"
#include "ui/terminal/terminal_drawing.h"
#include "ui/text/safe_text.h"
#include "ui/window_host.h"

namespace quillplay::ui {
namespace {

constexpr char kCtrlC = 0x03;
constexpr char kCtrlBackslash = 0x1c;
constexpr char kEscape = 0x1b;
constexpr char kCtrlZ = 0x1a;
constexpr std::int64_t kAnimationStep = 100'000'000;  // ns between animation frames

bool ColorWanted() {
  const char* noColor = std::getenv("NO_COLOR");  // NOLINT(concurrency-mt-unsafe): main thread
  return noColor == nullptr || noColor[0] == '\0';
}

// A terminal that has gone has nothing more to show.
void WriteAll(int fd, std::string_view bytes) {
  static_cast<void>(common::WriteAll(fd, bytes));
}

// Not while another thread is inside a write to it: one stuck on a pipe that nobody reads must not
// keep the terminal from being put back as the program ends.
void FlushStandardOutput() {
  if (ftrylockfile(stdout) != 0) {
    return;
  }
  std::cout.flush();
  static_cast<void>(std::fflush(stdout));
  funlockfile(stdout);
}

enum class Drawing { kOn, kKeysOnly };

// Whether `fd` is this process's controlling terminal (which /dev/tty, the drawing's, always is):
// standard error then shows where the drawing is.
bool IsTheControllingTerminal(int fd) {
  return isatty(fd) == 1 && tcgetsid(fd) == getsid(0);
}

class TerminalFrontEnd;

// The drawing, shared with the threads that report while it is on screen: a line they write goes
// above it, under this lock, so that the cursor is always where the drawing ends. Constant-
// initialised and trivially destructible: a sender may still report during the exit.
struct SharedScreen {
  std::mutex mutex;
  // Under mutex: the front-end drawing on standard error's terminal, or null.
  TerminalFrontEnd* owner = nullptr;
};

constinit SharedScreen gScreen;
static_assert(std::is_trivially_destructible_v<SharedScreen>);

void WriteAboveTheDrawing(std::string_view line);

class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(WindowHost& host, common::UniqueFd tty, const termios& saved, Drawing drawing)
      : host_(host),
        tty_(std::move(tty)),
        saved_(saved),
        draws_(drawing == Drawing::kOn),
        color_(ColorWanted()) {
    TakeTheTerminal();
    if (draws_ && IsTheControllingTerminal(STDERR_FILENO)) {
      const std::lock_guard lock(gScreen.mutex);
      gScreen.owner = this;
      common::SetLineWriter(WriteAboveTheDrawing);
    }
  }

  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;
  ~TerminalFrontEnd() override { Restore(); }

  // Not while in the background, where reading the terminal would stop the process.
  [[nodiscard]] int InputFd() const override { return reading_ && !background_ ? tty_.Get() : -1; }

  void ReadInput() override {
    const std::string keys = ReadKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == kCtrlZ) {
        Suspend();
        continue;
      }
      if (keys[i] == kEscape && !alert_) {
        i = SkipEscapeSequence(keys, i);
        continue;
      }
      if (alert_) {
        alertDismissed_ = alertDismissed_ || IsDismissal(keys[i]);
        continue;
      }
      // With the terminal's signal keys off, these arrive as bytes; they quit as their signals
      // would, and the program ends by that signal once it has cleaned up.
      if (keys[i] == kCtrlC || keys[i] == kCtrlBackslash) {
        host_.QuitBy(keys[i] == kCtrlC ? SIGINT : SIGQUIT);
        if (ending_) {
          quitRequested_ = true;
        } else {
          Send(kHICommandQuit, 0, 0, 0);
        }
        continue;
      }
      if (ending_) {
        quitRequested_ = quitRequested_ || SameKey(host_.QuitKey(), keys[i]);
      } else {
        SendKey(keys[i]);
      }
    }
  }

  void BeginEnding() override { ending_ = true; }

  bool TakeQuitRequest() override { return std::exchange(quitRequested_, false); }

  void Invalidate() override { dirty_ = true; }

  // With gScreen.mutex held: the line, then the drawing again below it.
  void WriteAbove(std::string_view line) {
    WriteAll(tty_.Get(), EraseSequence() + std::string(line) + Joined(drawn_));
  }

  void Refresh() override {
    FollowJobControl();
    if (background_) {
      return;
    }
    if (!draws_) {
      SayNewLines();
      return;
    }
    UpdateAnimation();
    const FeedbackLines feedback = host_.CurrentFeedbackLines();
    if (feedback.version != feedbackSeen_) {
      feedbackSeen_ = feedback.version;
      dirty_ = true;
    }
    if (!dirty_) {
      return;
    }
    dirty_ = false;
    std::vector<std::string> lines = Render(feedback);
    if (lines == drawn_) {
      return;
    }
    const std::lock_guard lock(gScreen.mutex);
    WriteAll(tty_.Get(), EraseSequence() + Joined(lines));
    drawn_ = std::move(lines);
  }

  void LoopEnded() override {
    FlushStandardOutput();
    Erase();
    dirty_ = true;  // drawn again if the loop runs again
  }

  void BeginProgramCode() override {
    FlushStandardOutput();
    Erase();
  }

  void EndProgramCode() override {
    FlushStandardOutput();
    dirty_ = true;
    Refresh();
  }

  void Alert(std::string_view title, std::string_view explanation) override {
    if (!draws_) {
      AlertLine(title, explanation);
      return;
    }
    alert_ = {std::string(title), std::string(explanation)};
    dirty_ = true;
    Refresh();
    WaitForDismissal();
    alert_.reset();
    dirty_ = true;
    Refresh();
  }

 private:
  struct AlertText {
    std::string title;
    std::string explanation;
  };

  std::string ReadKeys() {
    char buffer[256];
    const ssize_t got = read(tty_.Get(), buffer, sizeof buffer);
    if (got > 0) {
      return {buffer, static_cast<std::size_t>(got)};
    }
    // End of input or a hung-up terminal: stop listening instead of polling it forever.
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      reading_ = false;
    }
    return {};
  }

  // Arrow keys and the like arrive as ESC [ ... or ESC O x; they mean nothing here.
  static std::size_t SkipEscapeSequence(const std::string& keys, std::size_t at) {
    std::size_t i = at + 1;
    if (i >= keys.size()) {
      return at;
    }
    if (keys[i] == 'O') {
      return std::min(i + 1, keys.size() - 1);
    }
    if (keys[i] != '[') {
      return at;
    }
    while (++i < keys.size()) {
      if (keys[i] >= 0x40 && keys[i] <= 0x7e) {
        return i;
      }
    }
    return keys.size() - 1;
  }

  static bool SameKey(char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a != 0 && lower(a) == lower(b);
  }

  void SendKey(char key) {
    if (const MenuBar* bar = host_.Menus()) {
      const auto& menus = bar->menus;
      for (std::size_t m = 0; m < menus.size(); ++m) {
        for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
          const MenuItem& item = menus[m].items[i];
          if (!SameKey(item.key, key)) {
            continue;
          }
          Send(item.command, kCommandFromMenu, static_cast<MenuRef>(m + 1),
               static_cast<MenuItemIndex>(i + 1));
          return;
        }
      }
    }
    for (const PushButton& button : host_.CurrentScene().buttons) {
      if (SameKey(button.key, key)) {
        Send(button.command, kCommandFromControl, 0, 0);
        return;
      }
    }
  }

  void Send(MenuCommand command, UInt32 attributes, MenuRef menu, MenuItemIndex item) {
    HICommand record{};
    record.attributes = attributes;
    record.commandID = command;
    record.menu.menuRef = menu;
    record.menu.menuItemIndex = item;
    host_.SendCommand(record);
  }

  // The scene's views as the drawing takes them.
  template <typename Item>
  static std::vector<const Item*> Pointers(const std::vector<Item>& items) {
    std::vector<const Item*> pointers;
    pointers.reserve(items.size());
    for (const Item& item : items) {
      pointers.push_back(&item);
    }
    return pointers;
  }

  // Where nothing is drawn, each new feedback line is said once, as plain text: what is left at the
  // end is said as it begins, not as it shrinks.
  void SayNewLines() {
    const FeedbackLines feedback = host_.CurrentFeedbackLines();
    std::string text;
    if (feedback.destinationSaid != saidDestination_) {
      saidDestination_ = feedback.destinationSaid;
      text += saidDestination_.empty() ? "" : SafeText(saidDestination_) + "\n";
    }
    const std::string kind =
        feedback.ending ? (feedback.abandoning ? "giving up" : "finishing") : feedback.status;
    if (kind != saidKind_) {
      saidKind_ = kind;
      text += feedback.status.empty() ? "" : SafeText(feedback.status) + "\n";
    }
    if (!text.empty()) {
      FlushStandardOutput();
      WriteAll(tty_.Get(), text);
    }
  }

  [[nodiscard]] DrawStyle Style() const {
    DrawStyle style;
    winsize size{};
    if (ioctl(tty_.Get(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      style.width = size.ws_col;
    }
    style.color = color_;
    style.phase = static_cast<std::size_t>(host_.Now() / kAnimationStep);
    return style;
  }

  [[nodiscard]] std::vector<std::string> Render(const FeedbackLines& feedback) const {
    const DrawStyle style = Style();
    std::vector<std::string> lines;
    if (feedback.ending) {
      return DrawFeedback(feedback, style);  // the window has gone; what keeps it waiting stays
    }
    const Scene scene = host_.CurrentScene();
    if (scene.windowShown) {
      if (const MenuBar* bar = host_.Menus()) {
        lines = DrawMenuBar(*bar, style);
      }
      const std::vector<std::string> body =
          DrawWindow(scene.title, Pointers(scene.bars), Pointers(scene.buttons), style);
      lines.insert(lines.end(), body.begin(), body.end());
      const std::vector<std::string> below = DrawFeedback(feedback, style);
      lines.insert(lines.end(), below.begin(), below.end());
    }
    if (alert_) {
      const std::vector<std::string> box = DrawAlert(alert_->title, alert_->explanation, style);
      lines.insert(lines.end(), box.begin(), box.end());
    }
    return lines;
  }

  // A redraw timer runs only while a bar on show moves by itself.
  void UpdateAnimation() {
    bool moving = false;
    for (const ProgressBar& bar : host_.CurrentScene().bars) {
      moving = moving || bar.animating || bar.indeterminate;
    }
    if (moving && animationTimer_ == 0) {
      animationTimer_ =
          host_.AddTimer(kAnimationStep, kAnimationStep, [this](Id) { dirty_ = true; });
      dirty_ = true;
    } else if (!moving && animationTimer_ != 0) {
      host_.RemoveTimer(animationTimer_);
      animationTimer_ = 0;
      dirty_ = true;
    }
  }

  [[nodiscard]] std::string EraseSequence() const {
    if (drawn_.empty()) {
      return {};
    }
    return "\r\x1b[" + std::to_string(drawn_.size()) + "A\x1b[J";
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\n";
    }
    return text;
  }

  void Erase() {
    const std::lock_guard lock(gScreen.mutex);
    WriteAll(tty_.Get(), EraseSequence());
    drawn_.clear();
  }

  // The loop's own wait, so that a quitting signal still quits and a timer-less wait stays one.
  void WaitForDismissal() {
    alertDismissed_ = false;
    while (reading_ && !alertDismissed_) {
      Refresh();
      if (host_.WaitOnce(runtime::kNever)) {
        host_.QuitLoop();  // the user is quitting: the alert goes, and so will the loop
        return;
      }
    }
  }

  static bool IsDismissal(char key) {
    return key == '\r' || key == '\n' || key == ' ' || key == kEscape || key == kCtrlC;
  }

  // The program's modes: keys one by one, unechoed; Ctrl-C, Ctrl-S, Ctrl-Z and the like arrive as
  // bytes. Output processing stays on, so that lines printed by the program keep their line ends.
  // Only in the foreground, since changing them from the background would stop the process.
  void TakeTheTerminal() {
    background_ = tcgetpgrp(tty_.Get()) != getpgrp();
    if (background_) {
      return;
    }
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty_.Get(), TCSADRAIN, &raw);
    if (draws_) {
      WriteAll(tty_.Get(), "\x1b[?25l");
    }
    dirty_ = true;
  }

  // Ctrl-Z or a SIGTSTP: the terminal as it was found, then stopped; once continued, the terminal
  // is the program's again and the window is drawn anew.
  void Suspend() {
    FlushStandardOutput();
    if (!background_) {
      Erase();
      if (draws_) {
        WriteAll(tty_.Get(), "\x1b[0m\x1b[?25h");
      }
      tcsetattr(tty_.Get(), TCSADRAIN, &saved_);
    }
    jobControl_.StopHere();
    TakeTheTerminal();
  }

  // A SIGCONT without a Ctrl-Z of ours (after SIGSTOP, or bg then fg): the shell may have changed
  // the modes and written over the drawing, which is drawn anew below whatever is there now.
  void FollowJobControl() {
    if (JobControl::TakeStopRequest()) {
      Suspend();
    }
    if (JobControl::TakeContinued()) {
      {
        const std::lock_guard lock(gScreen.mutex);
        drawn_.clear();
      }
      TakeTheTerminal();
    }
  }

  // Idempotent: puts back the modes, the cursor and the screen as they were.
  void Restore() {
    if (restored_) {
      return;
    }
    restored_ = true;
    FlushStandardOutput();
    const std::lock_guard lock(gScreen.mutex);
    if (gScreen.owner == this) {
      gScreen.owner = nullptr;
      common::SetLineWriter(nullptr);
    }
    // A background job's modes are the shell's to set: setting them would stop the process.
    if (tcgetpgrp(tty_.Get()) != getpgrp()) {
      return;
    }
    if (draws_) {
      WriteAll(tty_.Get(), EraseSequence() + "\x1b[0m\x1b[?25h");
    }
    drawn_.clear();
    tcsetattr(tty_.Get(), TCSADRAIN, &saved_);
  }

  WindowHost& host_;
  common::UniqueFd tty_;
  termios saved_;
  bool draws_;
  bool color_;
  bool reading_ = true;
  bool dirty_ = true;
  bool restored_ = false;
  bool ending_ = false;
  bool background_ = false;  // a background job: the terminal is not ours to read, draw or set
  JobControl jobControl_;
  bool quitRequested_ = false;   // while ending
  bool alertDismissed_ = false;  // while an alert shows
  Id animationTimer_ = 0;
  std::uint64_t feedbackSeen_ = 0;
  std::string saidDestination_;  // where nothing is drawn
  std::string saidKind_;
  std::vector<std::string> drawn_;
  std::optional<AlertText> alert_;
};

void WriteAboveTheDrawing(std::string_view line) {
  const std::lock_guard lock(gScreen.mutex);
  if (gScreen.owner != nullptr) {
    gScreen.owner->WriteAbove(line);
  } else {
    WriteAll(STDERR_FILENO, line);
  }
}

// The terminal in `fd`, to change the modes of: only in the foreground, since changing them from
// a background job would stop the process.
bool ForegroundTerminal(int fd, termios* saved) {
  return fd >= 0 && tcgetpgrp(fd) == getpgrp() && tcgetattr(fd, saved) == 0;
}

}  // namespace

std::unique_ptr<FrontEnd> MakeTerminalOrHeadlessFrontEnd(WindowHost& host) {
  const char* term = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe): main thread
  termios saved{};
  if (term != nullptr && term[0] != '\0' && std::string_view(term) != "dumb") {
    common::UniqueFd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (ForegroundTerminal(tty.Get(), &saved)) {
      return std::make_unique<TerminalFrontEnd>(host, std::move(tty), saved, Drawing::kOn);
    }
    return MakeHeadlessFrontEnd();
  }
  // A terminal that cannot draw still gives its keys, when the user types into standard input.
  if (isatty(STDIN_FILENO) == 1 && ForegroundTerminal(STDIN_FILENO, &saved)) {
    common::UniqueFd input(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (input) {
      return std::make_unique<TerminalFrontEnd>(host, std::move(input), saved, Drawing::kKeysOnly);
    }
  }
  return MakeHeadlessFrontEnd();
}

}  // namespace quillplay::ui
