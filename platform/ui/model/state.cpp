#include "ui/model/state.h"

#include <algorithm>

#include "ui/model/feedback.h"
#include "ui/signals/standard_streams.h"

namespace quillplay::ui {

bool Handler::Handles(UInt32 eventClass, UInt32 eventKind) const {
  return std::any_of(types.begin(), types.end(), [&](const EventTypeSpec& type) {
    return type.eventClass == eventClass && type.eventKind == eventKind;
  });
}

UiState::UiState(QuitSignals& quitSignals, runtime::Clock& clock)
    : applicationTarget(NewId()), mainLoop(NewId()), signals(quitSignals), loop(signals, clock) {
  targets[applicationTarget] = EventTarget{};
  ResetFeedback();
  SetFeedbackListener(&QuitSignals::WakeLoop);
}

UiState::~UiState() {
  SetFeedbackListener(nullptr);
}

FrontEnd& UiState::Front() {
  if (!frontEnd_) {
    frontEnd_ = MakeFrontEnd();
  }
  return *frontEnd_;
}

Id UiState::FrontWindow() const {
  return shownWindows.empty() ? 0 : shownWindows.back();
}

void UiState::Changed() {
  if (frontEnd_) {
    frontEnd_->Invalidate();
  }
}

void UiState::CloseFrontEnd() {
  frontEnd_ = MakeHeadlessFrontEnd();
}

ProgramCodeScope::ProgramCodeScope() {
  if (depth_++ == 0) {
    Ui().Front().BeginProgramCode();
  }
}

ProgramCodeScope::~ProgramCodeScope() {
  if (--depth_ == 0) {
    Ui().Front().EndProgramCode();
    NoteStandardOutputFailure();
  }
}

std::string NameOf(CFStringRef name) {
  const char* utf8 = CFStringGetUTF8(name);
  return utf8 == nullptr ? std::string() : std::string(utf8);
}

}  // namespace quillplay::ui
