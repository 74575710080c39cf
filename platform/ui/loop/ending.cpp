#include "ui/loop/ending.h"

#include <cstdio>
#include <iostream>

#include "ui/model/state.h"

namespace quillplay::ui {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kShowAfter = 250 * kMs;  // shorter ends pass unseen
constexpr std::int64_t kWait = 100 * kMs;       // for the user, between two looks at what is left
// A quit counts as giving the SysEx up only once the user has had this long to read what is left:
// a key bounce or a double click just after the first quit must not cut a dump short.
constexpr std::int64_t kDeliberate = 500 * kMs;

void Show(UiState& ui, const common::Delivery& left) {
  common::ReportDelivery(left, false);
  EndingWatch& ending = ui.Ending();
  if (!ending.leftShownAt) {
    ending.leftShownAt = ui.Loop().Now();
  }
}

}  // namespace

bool WatchDelivery(UiState& ui, const common::Delivery& left) {
  const std::int64_t now = ui.Loop().Now();
  FrontEnd* front = ui.FrontIfChosen();
  EndingWatch& ending = ui.Ending();
  if (!ending.since) {
    ending.since = now;
    if (front != nullptr) {
      front->BeginEnding();
    }
  }
  if (left.nanoseconds >= kShowAfter || now - *ending.since >= kShowAfter || left.abandoning) {
    Show(ui, left);
  }
  if (front != nullptr) {
    front->Refresh();
  }
  const bool quit = ui.Loop().WaitOnce(front, now + kWait);
  const bool deliberate =
      quit && ending.leftShownAt && ui.Loop().Now() - *ending.leftShownAt >= kDeliberate;
  if (deliberate && !left.abandoning) {
    // Said at once: giving up takes only a moment, and the user must see what became of the SysEx.
    Show(ui, {.bytes = left.bytes, .nanoseconds = left.nanoseconds, .abandoning = true});
    if (front != nullptr) {
      front->Refresh();
    }
  }
  return deliberate;
}

void DeliveryDone(UiState& ui) {
  ui.Ending() = {};
  common::ReportDelivery({}, true);  // the front-end, closed next, takes what it showed with it
}

void EndByQuitSignal() {
  const int signal = QuitSignals::QuitSignal();
  if (signal == 0) {
    return;
  }
  // What the program printed must not die with it.
  std::cout.flush();
  static_cast<void>(std::fflush(nullptr));
  QuitSignals::EndBy(signal);
}

}  // namespace quillplay::ui
