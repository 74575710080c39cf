#include "midi/alsa/destination_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "midi/diagnostic.h"

namespace quillplay::midi {

std::unique_ptr<DestinationWatch> DestinationWatch::Start(runtime::Clock& clock,
                                                          const std::string& clientName,
                                                          snd_seq_addr_t destination) {
  Sequencer sequencer = OpenSequencer(clientName, SND_SEQ_OPEN_INPUT);
  if (!sequencer) {
    return nullptr;
  }
  snd_seq_t* seq = sequencer.get();
  // Written to by the system client alone: not listed as a destination, and nobody else's to
  // subscribe to.
  const int port =
      snd_seq_create_simple_port(seq, "Watch", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                 SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) {
    Report(AlsaFailure("cannot create an ALSA port to watch the destination", port));
    return nullptr;
  }
  if (const int error =
          snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
      error < 0) {
    Report(AlsaFailure("cannot subscribe to the ALSA sequencer's announcements", error));
    return nullptr;
  }
  if (const int error = snd_seq_nonblock(seq, 1); error < 0) {
    Report(AlsaFailure("cannot read the ALSA sequencer's announcements", error));
    return nullptr;
  }
  common::UniqueFd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) {
    Report(std::string("cannot make an eventfd to watch the destination: ") + ErrnoText(errno));
    return nullptr;
  }
  std::unique_ptr<DestinationWatch> watch(
      new DestinationWatch(clock, std::move(sequencer), destination, std::move(stop)));
  // Subscribed before looking: a destination gone between the two is announced, not missed.
  if (!watch->DestinationListed()) {
    watch->gone_.store(true, std::memory_order_release);
    return watch;
  }
  try {
    watch->thread_ = std::thread([raw = watch.get()] { raw->Run(); });
  } catch (const std::system_error& error) {
    Report(std::string("cannot start a thread to watch the destination: ") + error.what());
    return nullptr;
  }
  return watch;
}

DestinationWatch::DestinationWatch(runtime::Clock& clock, Sequencer sequencer,
                                   snd_seq_addr_t destination, common::UniqueFd stop)
    : clock_(clock),
      sequencer_(std::move(sequencer)),
      destination_(destination),
      stop_(std::move(stop)) {}

DestinationWatch::~DestinationWatch() {
  const std::uint64_t one = 1;
  if (write(stop_.Get(), &one, sizeof one) < 0) {
    // An eventfd takes a write until its counter would overflow: nothing else can fail here.
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void DestinationWatch::WakeWhenGone(std::function<void()> wake) {
  std::unique_lock lock(wakeMutex_);
  if (Gone()) {
    lock.unlock();
    wake();
    return;
  }
  wake_ = std::move(wake);
}

void DestinationWatch::Run() {
  snd_seq_t* seq = sequencer_.get();
  const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
  std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
  snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned int>(count), POLLIN);
  fds.back() = {.fd = stop_.Get(), .events = POLLIN, .revents = 0};
  for (;;) {
    if (clock_.PollUntil(fds, runtime::kNever) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // without its watch the destination's going is still told by the next write
    }
    if ((fds.back().revents & POLLIN) != 0) {
      return;
    }
    if (ReadAnnouncements()) {
      FoundGone();
      return;
    }
  }
}

bool DestinationWatch::ReadAnnouncements() {
  for (;;) {
    snd_seq_event_t* event = nullptr;
    const int result = snd_seq_event_input(sequencer_.get(), &event);
    if (result == -ENOSPC) {
      // Announcements were lost to a full input: what they said is asked instead.
      if (!DestinationListed()) {
        return true;
      }
      continue;
    }
    if (result < 0 || event == nullptr) {
      return false;  // -EAGAIN: all read
    }
    const snd_seq_addr_t& what = event->data.addr;
    // A client that went takes every port with it, whether or not each is announced.
    if ((event->type == SND_SEQ_EVENT_CLIENT_EXIT && what.client == destination_.client) ||
        (event->type == SND_SEQ_EVENT_PORT_EXIT && what.client == destination_.client &&
         what.port == destination_.port)) {
      return true;
    }
  }
}

bool DestinationWatch::DestinationListed() {
  snd_seq_port_info_t* port = nullptr;
  snd_seq_port_info_alloca(&port);
  return snd_seq_get_any_port_info(sequencer_.get(), destination_.client, destination_.port,
                                   port) >= 0;
}

void DestinationWatch::FoundGone() {
  std::function<void()> wake;
  {
    const std::lock_guard lock(wakeMutex_);
    gone_.store(true, std::memory_order_release);
    wake = std::move(wake_);
  }
  if (wake) {
    wake();
  }
}

}  // namespace quillplay::midi
