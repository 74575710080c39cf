/*
 * Asks logind for an inhibitor with one asynchronous call and drives the bus by hand until a
 * reply, an error or a cancel ends the wait. sd_bus_process runs OnReply on the calling thread,
 * which fills the PendingCall on the caller's stack and sets the flag that the loop tests. Each
 * request opens a bus connection of its own and closes it on return; the inhibitor outlasts it
 * because it is a duplicate.
 */
#include "system/logind_inhibitor.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "clock/clock.h"

namespace quillplay::system {
namespace {

constexpr const char* kWhat = "idle:sleep";
constexpr const char* kWho = "Quillplay";
constexpr const char* kWhy = "Playing music to a MIDI instrument";
constexpr const char* kMode = "block";
// When this runs out, sd-bus hands OnReply an error message, so the wait ends even if logind stays
// silent.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotCloser {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

struct PendingCall {
  bool done = false;
  InhibitorReply reply;
};

int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
  auto& call = *static_cast<PendingCall*>(userdata);
  call.done = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply); error != nullptr) {
    call.reply.failure = error->message != nullptr ? error->message : error->name;
    return 0;
  }
  int fd = -1;
  // The copy below gets the lowest free number from 3 up, which keeps it off the standard streams,
  // and is closed on exec.
  if (sd_bus_message_read(reply, "h", &fd) > 0) {
    // The descriptor belongs to the message; keep a copy of our own.
    call.reply.inhibitor = common::UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 3));
  }
  if (!call.reply.inhibitor) {
    call.reply.failure = "logind's reply holds no inhibitor";
  }
  return 0;
}

// sd-bus gives its deadlines in microseconds of CLOCK_MONOTONIC, which it reads itself: they are
// the real clock's, whatever clock the runtime keeps.
runtime::Nanos BusDeadline(std::uint64_t deadlineUsec) {
  // UINT64_MAX, meaning no deadline, becomes kNever here; multiplied by 1000 it would wrap round.
  // A deadline of 5'000'000 microseconds gives 5'000'000'000 nanoseconds.
  constexpr auto kLatestUsec = static_cast<std::uint64_t>(runtime::kNever / 1000);
  return deadlineUsec >= kLatestUsec ? runtime::kNever
                                     : static_cast<runtime::Nanos>(deadlineUsec) * 1000;
}

InhibitorReply Failed(std::string why) {
  InhibitorReply reply;
  reply.failure = std::move(why);
  return reply;
}

}  // namespace

InhibitorReply TakeIdleInhibitor(int cancelFd) {
  sd_bus* rawBus = nullptr;
  if (sd_bus_open_system(&rawBus) < 0) {
    InhibitorReply none;
    none.noBus = true;
    return none;
  }
  const std::unique_ptr<sd_bus, BusCloser> bus(rawBus);
  sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUsec);

  // OnReply keeps a pointer to this, so it is declared before the slot: the slot is destroyed
  // first and withdraws the callback while its target still exists.
  PendingCall call;
  sd_bus_slot* rawSlot = nullptr;
  if (sd_bus_call_method_async(bus.get(), &rawSlot, "org.freedesktop.login1",
                               "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "Inhibit", OnReply, &call, "ssss", kWhat, kWho, kWhy, kMode) < 0) {
    return Failed("the system bus cannot be asked");
  }
  const std::unique_ptr<sd_bus_slot, SlotCloser> slot(rawSlot);

  while (!call.done) {
    const int processed = sd_bus_process(bus.get(), nullptr);
    if (processed < 0) {
      return Failed("the system bus went away");
    }
    // A positive result means progress was made and more may already be queued, so process again
    // before sleeping in the poll.
    if (processed > 0) {
      continue;
    }
    const int events = sd_bus_get_events(bus.get());
    std::uint64_t deadline = UINT64_MAX;
    if (events < 0 || sd_bus_get_timeout(bus.get(), &deadline) < 0) {
      return Failed("the system bus went away");
    }
    std::array<pollfd, 2> fds = {
        {{sd_bus_get_fd(bus.get()), static_cast<short>(events), 0}, {cancelFd, POLLIN, 0}}};
    // An interrupted wait is no failure: revents are still zero, and the loop goes round again.
    if (runtime::RealClock().PollUntil(fds, BusDeadline(deadline)) < 0 && errno != EINTR) {
      return Failed("the system bus cannot be waited for");
    }
    // Cancelling returns neither a failure nor noBus. The descriptor is not read here, so it stays
    // readable.
    if ((fds[1].revents & POLLIN) != 0) {
      return {};
    }
  }
  return std::move(call.reply);
}

}  // namespace quillplay::system
