// Tells when a sequencer port goes away, from the sequencer's own announcements: a client of its
// own, subscribed to the system's announce port, read by a thread that sleeps until one comes.
// Nothing wakes while the destination stays, however long what was scheduled waits for it.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "clock/clock.h"
#include "common/unique_fd.h"
#include "midi/alsa/sequencer.h"

namespace quillplay::midi {

class DestinationWatch {
 public:
  // Watching from now on, or null after a line on standard error where the sequencer refuses it.
  static std::unique_ptr<DestinationWatch> Start(runtime::Clock& clock,
                                                 const std::string& clientName,
                                                 snd_seq_addr_t destination);
  DestinationWatch(const DestinationWatch&) = delete;
  DestinationWatch& operator=(const DestinationWatch&) = delete;
  DestinationWatch(DestinationWatch&&) = delete;
  DestinationWatch& operator=(DestinationWatch&&) = delete;
  ~DestinationWatch();

  // Whether the destination has gone away since Start (or was already gone by then).
  [[nodiscard]] bool Gone() const { return gone_.load(std::memory_order_acquire); }

  // `wake` is called once the destination has gone, from the watch's thread, or at once from
  // here when it already has; never after the watch is destroyed.
  void WakeWhenGone(std::function<void()> wake);

 private:
  DestinationWatch(runtime::Clock& clock, Sequencer sequencer, snd_seq_addr_t destination,
                   common::UniqueFd stop);
  void Run();
  // Reads what the sequencer announced; whether it tells that the destination has gone.
  [[nodiscard]] bool ReadAnnouncements();
  [[nodiscard]] bool DestinationListed();
  void FoundGone();

  runtime::Clock& clock_;
  Sequencer sequencer_;  // the watch's thread's alone, once started
  snd_seq_addr_t destination_;
  common::UniqueFd stop_;  // an eventfd: written once, to end the thread
  std::atomic<bool> gone_ = false;
  std::mutex wakeMutex_;
  std::function<void()> wake_;  // under wakeMutex_
  std::thread thread_;          // started by Start, once everything it uses is in place
};

}  // namespace quillplay::midi
