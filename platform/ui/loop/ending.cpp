#include "ui/loop/ending.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>
#include <vector>

#include "runtime/runtime.h"
#include "ui/model/state.h"

namespace quillplay::ui {
namespace {

constexpr std::int64_t kShowAfter = 250'000'000;  // ns: shorter ends pass unseen
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kWait = 100 * kMs;  // for the user, between two looks at what is left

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
  std::vector<pollfd> fds = {{ui.signals.SignalFd(), POLLIN, 0},
                             {ui.signals.WakeFd(), POLLIN, 0},
                             {front != nullptr ? front->InputFd() : -1, POLLIN, 0}};
  constexpr std::size_t kOwn = 3;  // the front-end's descriptors come after these
  std::int64_t deadline = now + kWait;
  if (front != nullptr) {
    front->PrepareWait(&fds, now, &deadline);
  }
  // A descriptor of -1 is skipped by poll, so the input may be missing.
  const auto timeoutMs =
      static_cast<int>((std::max<std::int64_t>(0, deadline - now) + kMs - 1) / kMs);
  if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
    for (pollfd& fd : fds) {
      fd.revents = 0;
    }
  }
  bool quit = ((fds[0].revents | fds[1].revents) & POLLIN) != 0 && ui.signals.TakeQuitSignal();
  if (front != nullptr) {
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      quit = front->ReadQuitKeys() || quit;
    }
    front->FinishWait(std::span<const pollfd>(fds).subspan(kOwn));
    quit = front->TakeQuitRequest() || quit;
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
