/*
 * Polls the quit source's descriptors and the caller's together, then copies the results back to
 * the caller's list.
 */
#include "clock/wait.h"

#include <algorithm>
#include <span>

namespace quillplay::runtime {

bool WaitForInput(Clock& clock, QuitSource& quit, std::vector<pollfd>& fds, Nanos deadline) {
  const std::array<int, 2> own = quit.WaitFds();
  std::vector<pollfd> all;
  all.reserve(own.size() + fds.size());
  for (const int fd : own) {
    all.push_back({fd, POLLIN, 0});
  }
  all.insert(all.end(), fds.begin(), fds.end());
  if (clock.PollUntil(std::span(all), deadline) < 0) {
    // A failed poll leaves revents unwritten, and those copied from the caller may be old.
    for (pollfd& fd : all) {
      fd.revents = 0;
    }
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    fds[i].revents = all[own.size() + i].revents;
  }
  const bool signalled = std::any_of(all.begin(), all.begin() + own.size(),
                                     [](const pollfd& fd) { return (fd.revents & POLLIN) != 0; });
  // TakeQuitSignal is called only when a descriptor is readable; a mere wake-up gives false.
  return signalled && quit.TakeQuitSignal();
}

}  // namespace quillplay::runtime
