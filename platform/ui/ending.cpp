#include "ui/ending.h"

#include <poll.h>

#include <cstdio>
#include <iostream>

#include "runtime/runtime.h"
#include "ui/state.h"

namespace quillplay::ui {
namespace {

constexpr std::int64_t kShowAfter = 250'000'000;  // ns: shorter ends pass unseen
constexpr int kWaitMs = 100;

}  // namespace

bool WatchDelivery(const Delivery& left) {
  UiState& ui = Ui();
  const std::int64_t now = runtime::TheClock().Now();
  if (ui.endingSince == 0) {
    ui.endingSince = now;
  }
  FrontEnd* front = ui.FrontIfChosen();
  if (left.nanoseconds >= kShowAfter || now - ui.endingSince >= kShowAfter || left.abandoning) {
    ReportDelivery(left, false);
    if (front != nullptr) {
      front->Refresh();
    }
  }
  pollfd fds[3] = {{ui.signals.SignalFd(), POLLIN, 0},
                   {ui.signals.WakeFd(), POLLIN, 0},
                   {front != nullptr ? front->InputFd() : -1, POLLIN, 0}};
  const nfds_t count = fds[2].fd >= 0 ? 3 : 2;
  if (poll(fds, count, kWaitMs) <= 0) {
    return false;
  }
  bool quit = ((fds[0].revents | fds[1].revents) & POLLIN) != 0 && ui.signals.TakeQuitSignal();
  if (count == 3 && fds[2].revents != 0) {
    quit = front->ReadQuitKeys() || quit;
  }
  if (quit && !left.abandoning) {
    // Said at once: giving up takes only a moment, and the user must see what became of the SysEx.
    ReportDelivery({.bytes = left.bytes, .nanoseconds = left.nanoseconds, .abandoning = true},
                   false);
    if (front != nullptr) {
      front->Refresh();
    }
  }
  return quit;
}

void DeliveryDone() {
  Ui().endingSince = 0;
  ReportDelivery({}, true);  // the front-end, closed next, takes what it showed with it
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
