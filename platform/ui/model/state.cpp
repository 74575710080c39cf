/*
 * Keeps the window system's objects in maps keyed by id, and passes the front-ends' requests on to
 * the event loop, the quit signals and the scene builders. A lookup with an unknown id gives null,
 * which callers must check. Front() makes the front-end on first use; CloseFrontEnd() puts a
 * headless one in its place, so Front() does not start another afterwards.
 */
#include "ui/model/state.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "common/feedback.h"
#include "common/guard.h"
#include "ui/signals/standard_streams.h"

namespace quillplay::ui {

bool Handler::Handles(UInt32 eventClass, UInt32 eventKind) const {
  return std::any_of(types.begin(), types.end(), [&](const EventTypeSpec& type) {
    return type.eventClass == eventClass && type.eventKind == eventKind;
  });
}

namespace {

template <typename T>
T* FindIn(std::map<Id, T>& objects, Id id) {
  const auto found = objects.find(id);
  return found == objects.end() ? nullptr : &found->second;
}

template <typename T>
const T* FindIn(const std::map<Id, T>& objects, Id id) {
  const auto found = objects.find(id);
  return found == objects.end() ? nullptr : &found->second;
}

// The loop refreshes the front-end before each of its waits, so a report made on the loop's own
// thread (the progress poll's, five times a second) needs no wake-up: one would only cost a turn.
std::atomic<std::thread::id> gLoopThread;

// Runs on whichever thread made the report, which is why the loop's thread id is atomic.
void WakeLoopFromAnotherThread() {
  if (std::this_thread::get_id() != gLoopThread.load()) {
    QuitSignals::WakeLoop();
  }
}

}  // namespace

// The loop is given a way to reach the front-end, not the front-end itself, so that building the
// loop does not choose one.
UiState::UiState(QuitSignals& quitSignals, runtime::Clock& clock)
    : applicationTarget_(NewId()),
      mainLoop_(NewId()),
      signals_(quitSignals),
      loop_(signals_, clock, [this]() -> FrontEnd& { return Front(); }) {
  targets_[applicationTarget_] = EventTarget{};
  common::ResetFeedback();
  // The constructing thread is taken to be the loop's. Its id is stored before the listener is
  // installed, so no report is compared with an unset id.
  gLoopThread.store(std::this_thread::get_id());
  common::SetFeedbackListener(&WakeLoopFromAnotherThread);
}

UiState::~UiState() {
  common::SetFeedbackListener(nullptr);
}

FrontEnd& UiState::Front() {
  if (!frontEnd_) {
    frontEnd_ = MakeFrontEnd(*this);
  }
  return *frontEnd_;
}

const LoadedNib* UiState::FindNib(Id nib) const {
  return FindIn(nibs_, nib);
}

Window* UiState::FindWindow(Id window) {
  return FindIn(windows_, window);
}

const Window* UiState::FindWindow(Id window) const {
  return FindIn(windows_, window);
}

View* UiState::FindView(Id view) {
  return FindIn(views_, view);
}

const View* UiState::FindView(Id view) const {
  return FindIn(views_, view);
}

EventTarget* UiState::FindTarget(Id target) {
  return FindIn(targets_, target);
}

const EventTarget* UiState::FindTarget(Id target) const {
  return FindIn(targets_, target);
}

const Event* UiState::FindEvent(Id event) const {
  return FindIn(events_, event);
}

void UiState::AddNib(Id nib, LoadedNib loaded) {
  nibs_.emplace(nib, std::move(loaded));
}

void UiState::RemoveNib(Id nib) {
  nibs_.erase(nib);
}

void UiState::SetMenuBar(MenuBar bar) {
  menuBar_ = std::move(bar);
}

// Makes an empty view if the id is new, else gives the existing one. The reference stays valid
// while other views are added, since std::map does not move its elements.
View& UiState::AddView(Id view) {
  return views_[view];
}

void UiState::AddWindow(Id window, Window description, View root) {
  views_.emplace(description.root, std::move(root));
  // This needs the description's target, so the description may be moved away only afterwards.
  targets_[description.target].window = window;
  windows_.emplace(window, std::move(description));
}

bool UiState::ShowWindow(Id window) {
  Window* shown = FindWindow(window);
  if (shown == nullptr) {
    return false;
  }
  shown->shown = true;
  // A window shown again moves to the end instead of being listed twice, so back() is the one in
  // front.
  std::erase(shownWindows_, window);
  shownWindows_.push_back(window);
  // Changed() does nothing until a front-end exists; Front() then makes one, so showing the first
  // window starts it.
  Changed();
  Front().Refresh();
  return true;
}

Id UiState::FrontWindow() const {
  return shownWindows_.empty() ? 0 : shownWindows_.back();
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
  return menuBar_ ? &*menuBar_ : nullptr;
}

char UiState::QuitKey() const {
  return QuitKeyOf(*this);
}

void UiState::SendCommand(const HICommand& command) {
  static_cast<void>(common::Guarded([&] { return Dispatch(command); }));
}

void UiState::QuitBy(int signal) {
  signals_.QuitBy(signal);
}

std::int64_t UiState::Now() const {
  return loop_.Now();
}

Id UiState::AddTimer(std::int64_t delay, std::int64_t interval, std::function<void(Id)> fire) {
  return loop_.AddTimer(delay, interval, std::move(fire));
}

void UiState::RemoveTimer(Id timer) {
  loop_.RemoveTimer(timer);
}

bool UiState::WaitOnce(std::int64_t deadline) {
  // Front() here would start a front-end merely to wait.
  return loop_.WaitOnce(FrontIfChosen(), deadline);
}

void UiState::QuitLoop() {
  loop_.Quit();
}

ProgramCodeScope::ProgramCodeScope(UiState& ui) : ui_(ui) {
  // Scopes may nest; the shared count lets only the outermost one tell the front-end. It is a
  // plain int, so scopes belong on the main thread.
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
