/*
 * Splits one iteration of GLib's main context around a poll made by the caller: Prepare collects
 * descriptors and a timeout, Finish returns the results and dispatches, doing nothing unless
 * Prepare completed first.
 */
#include "ui/desktop/main_context_wait.h"

#include <algorithm>

namespace quillplay::ui::desktop {

MainContextWait::MainContextWait()
    : context_(g_main_context_default()), owner_(g_main_context_acquire(context_) != FALSE) {}

MainContextWait::~MainContextWait() {
  if (owner_) {
    g_main_context_release(context_);
  }
}

void MainContextWait::Prepare(std::vector<pollfd>* fds, std::int64_t now, std::int64_t* deadline) {
  prepared_ = false;
  // Another thread owns the context, so nothing is added and Finish will skip too.
  if (!owner_) {
    return;
  }
  g_main_context_prepare(context_, &priority_);
  gint timeoutMs = -1;
  polled_.resize(std::max<std::size_t>(polled_.size(), 8));
  // The query returns how many entries it needs even when they don't fit: with room for 8 and 11
  // wanted, the array grows to 11 and is filled again.
  for (;;) {
    const gint wanted = g_main_context_query(context_, priority_, &timeoutMs, polled_.data(),
                                             static_cast<gint>(polled_.size()));
    if (static_cast<std::size_t>(wanted) <= polled_.size()) {
      polled_.resize(static_cast<std::size_t>(wanted));
      break;
    }
    polled_.resize(static_cast<std::size_t>(wanted));
  }
  for (const GPollFD& fd : polled_) {
    fds->push_back({fd.fd, static_cast<short>(fd.events), 0});
  }
  // A negative timeout means no limit; 5 ms gives now + 5,000,000.
  if (timeoutMs >= 0) {
    *deadline = std::min(*deadline, now + std::int64_t{timeoutMs} * 1'000'000);
  }
  prepared_ = true;
}

void MainContextWait::Finish(std::span<const pollfd> fds) {
  if (!prepared_) {
    return;
  }
  prepared_ = false;
  // Results are matched by position, so fds must start at the first entry Prepare appended.
  const std::size_t count = std::min(fds.size(), polled_.size());
  for (std::size_t i = 0; i < count; ++i) {
    polled_[i].revents = static_cast<gushort>(fds[i].revents);
  }
  if (g_main_context_check(context_, priority_, polled_.data(),
                           static_cast<gint>(polled_.size())) != FALSE) {
    g_main_context_dispatch(context_);
  }
}

}  // namespace quillplay::ui::desktop
