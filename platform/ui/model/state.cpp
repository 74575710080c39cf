#include "ui/model/state.h"

#include <algorithm>

#include "common/guard.h"
#include "ui/model/feedback.h"
#include "ui/signals/standard_streams.h"

namespace quillplay::ui {

bool Handler::Handles(UInt32 eventClass, UInt32 eventKind) const {
  return std::any_of(types.begin(), types.end(), [&](const EventTypeSpec& type) {
    return type.eventClass == eventClass && type.eventKind == eventKind;
  });
}

UiState::UiState(QuitSignals& quitSignals, runtime::Clock& clock)
    : applicationTarget(NewId()),
      mainLoop(NewId()),
      signals(quitSignals),
      loop(signals, clock, [this]() -> FrontEnd& { return Front(); }) {
  targets[applicationTarget] = EventTarget{};
  ResetFeedback();
  SetFeedbackListener(&QuitSignals::WakeLoop);
}

UiState::~UiState() {
  SetFeedbackListener(nullptr);
}

FrontEnd& UiState::Front() {
  if (!frontEnd_) {
    frontEnd_ = MakeFrontEnd(*this);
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

Scene UiState::CurrentScene() const {
  return SceneOf(*this);
}

FeedbackLines UiState::CurrentFeedbackLines() const {
  return FeedbackLinesOf(*this);
}

const MenuBar* UiState::Menus() const {
  return menuBar ? &*menuBar : nullptr;
}

char UiState::QuitKey() const {
  return QuitKeyOf(*this);
}

void UiState::SendCommand(const HICommand& command) {
  static_cast<void>(common::Guarded([&] { return Dispatch(command); }));
}

void UiState::QuitBy(int signal) {
  signals.QuitBy(signal);
}

std::int64_t UiState::Now() const {
  return loop.Now();
}

Id UiState::AddTimer(std::int64_t delay, std::int64_t interval, std::function<void(Id)> fire) {
  return loop.AddTimer(delay, interval, std::move(fire));
}

void UiState::RemoveTimer(Id timer) {
  loop.RemoveTimer(timer);
}

bool UiState::WaitOnce(std::int64_t deadline) {
  return loop.WaitOnce(FrontIfChosen(), deadline);
}

void UiState::QuitLoop() {
  loop.Quit();
}

ProgramCodeScope::ProgramCodeScope(UiState& ui) : ui_(ui) {
  if (depth_++ == 0) {
    ui_.Front().BeginProgramCode();
  }
}

ProgramCodeScope::~ProgramCodeScope() {
  if (--depth_ == 0) {
    ui_.Front().EndProgramCode();
    NoteStandardOutputFailure();
  }
}

std::string NameOf(CFStringRef name) {
  const char* utf8 = CFStringGetUTF8(name);
  return utf8 == nullptr ? std::string() : std::string(utf8);
}

}  // namespace quillplay::ui
