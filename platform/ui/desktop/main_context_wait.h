// GLib's default main context, driven from the program's one event loop: its descriptors join the
// loop's poll, its next timeout brings the loop's deadline forward, and what is ready is
// dispatched once the poll returns. The same thread throughout; nothing spins.
#pragma once

#include <glib.h>
#include <poll.h>

#include <cstdint>
#include <span>
#include <vector>

namespace quillplay::ui::desktop {

class MainContextWait {
 public:
  MainContextWait();
  MainContextWait(const MainContextWait&) = delete;
  MainContextWait& operator=(const MainContextWait&) = delete;
  ~MainContextWait();

  // now and *deadline: nanoseconds on the event loop's clock.
  void Prepare(std::vector<pollfd>* fds, std::int64_t now, std::int64_t* deadline);
  void Finish(std::span<const pollfd> fds);

 private:
  GMainContext* context_;  // the default context: not ours to free
  bool owner_ = false;
  bool prepared_ = false;
  gint priority_ = 0;
  std::vector<GPollFD> polled_;
};

}  // namespace quillplay::ui::desktop
