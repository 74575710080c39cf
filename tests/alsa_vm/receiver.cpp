// Records what arrives at a MIDI input, one line per event with its arrival time, in the virtual
// destination's log format ("T HEX", T in CLOCK_MONOTONIC seconds). On the sequencer the time is
// the kernel's stamp of the event's arrival at this client.
//
//   alsa_vm_receiver seq NAME LOG [QUIT_AFTER_BYTES]   a sequencer port NAME that others write to
//   alsa_vm_receiver raw DEVICE LOG                     a raw MIDI device, read as it comes
//
// It writes "ready" on standard output once it listens, and ends on SIGTERM or SIGINT, having read
// what had arrived by then, or, given QUIT_AFTER_BYTES, by closing its port as soon as that many
// bytes have arrived.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t quitting = 0;

void OnQuitSignal(int /*signal*/) {
  quitting = 1;
}

void InstallQuitHandlers() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

[[noreturn]] void Fail(const char* what, int error) {
  (void)std::fprintf(stderr, "alsa_vm_receiver: %s: %s\n", what, snd_strerror(error));
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): one thread only
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct FileCloser {
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class Log {
 public:
  explicit Log(const char* path) : file_(std::fopen(path, "w")) {
    if (!file_) {
      std::perror(path);
      std::exit(1);  // NOLINT(concurrency-mt-unsafe): one thread only
    }
  }

  // Bytes are stamped with the time they were taken in, before the line is formatted.
  void Bytes(double time, std::span<const std::uint8_t> bytes) {
    (void)std::fprintf(file_.get(), "%.6f", time);
    for (const std::uint8_t byte : bytes) {
      (void)std::fprintf(file_.get(), " %02x", byte);
    }
    (void)std::fputc('\n', file_.get());
    total_ += bytes.size();
  }

  void Note(const std::string& text) { (void)std::fprintf(file_.get(), "# %s\n", text.c_str()); }

  [[nodiscard]] std::size_t Total() const { return total_; }

 private:
  File file_;
  std::size_t total_ = 0;
};

struct SeqCloser {
  void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
struct DecoderCloser {
  void operator()(snd_midi_event_t* decoder) const { snd_midi_event_free(decoder); }
};

// Large enough for a 64 KiB SysEx sent as one event, as some senders do.
constexpr std::size_t kSeqInputBuffer = std::size_t{256} * 1024;
constexpr int kSeqInputPool = 2000;
constexpr int kPollMilliseconds = 50;

// Has the kernel stamp each event with the time it reached this client, on a queue of this
// client's own; returns the monotonic time of that queue's zero, or 0 where it cannot.
double StampEvents(snd_seq_t* seq, int port) {
  const int queue = snd_seq_alloc_queue(seq);
  if (queue < 0 || snd_seq_start_queue(seq, queue, nullptr) < 0 || snd_seq_drain_output(seq) < 0) {
    return 0;
  }
  snd_seq_port_info_t* info = nullptr;
  snd_seq_port_info_alloca(&info);
  if (snd_seq_get_port_info(seq, port, info) < 0) {
    return 0;
  }
  snd_seq_port_info_set_timestamping(info, 1);
  snd_seq_port_info_set_timestamp_real(info, 1);
  snd_seq_port_info_set_timestamp_queue(info, queue);
  if (snd_seq_set_port_info(seq, port, info) < 0) {
    return 0;
  }
  snd_seq_queue_status_t* status = nullptr;
  snd_seq_queue_status_alloca(&status);
  const double before = Now();
  if (snd_seq_get_queue_status(seq, queue, status) < 0) {
    return 0;
  }
  const double after = Now();
  const snd_seq_real_time_t* time = snd_seq_queue_status_get_real_time(status);
  return ((before + after) / 2) - static_cast<double>(time->tv_sec) -
         (static_cast<double>(time->tv_nsec) / 1e9);
}

int ReceiveFromSeq(const char* port_name, Log& log, std::size_t quit_after) {
  snd_seq_t* raw_seq = nullptr;
  if (const int error = snd_seq_open(&raw_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
      error < 0) {
    Fail("cannot open the sequencer", error);
  }
  std::unique_ptr<snd_seq_t, SeqCloser> seq(raw_seq);
  snd_seq_set_client_name(seq.get(), "Quillmarsh receiver");
  if (const int error = snd_seq_set_input_buffer_size(seq.get(), kSeqInputBuffer); error < 0) {
    Fail("cannot size the input buffer", error);
  }
  if (const int error = snd_seq_set_client_pool_input(seq.get(), kSeqInputPool); error < 0) {
    log.Note(std::string("input pool left as it was: ") + snd_strerror(error));
  }
  const int port = snd_seq_create_simple_port(
      seq.get(), port_name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) {
    Fail("cannot create the port", port);
  }

  const double origin = StampEvents(seq.get(), port);

  snd_midi_event_t* raw_decoder = nullptr;
  if (const int error = snd_midi_event_new(256, &raw_decoder); error < 0) {
    Fail("cannot make a decoder", error);
  }
  const std::unique_ptr<snd_midi_event_t, DecoderCloser> decoder(raw_decoder);
  snd_midi_event_no_status(decoder.get(), 1);  // every message with its status byte

  (void)std::printf("ready %d:%d\n", snd_seq_client_id(seq.get()), port);
  (void)std::fflush(stdout);

  const int count = snd_seq_poll_descriptors_count(seq.get(), POLLIN);
  std::vector<pollfd> fds(static_cast<std::size_t>(count));
  snd_seq_poll_descriptors(seq.get(), fds.data(), static_cast<unsigned>(count), POLLIN);
  std::array<std::uint8_t, 256> bytes{};
  for (bool last = false; !last;) {
    last = quitting != 0;
    if (!last && poll(fds.data(), fds.size(), kPollMilliseconds) < 0 && errno != EINTR) {
      Fail("poll", -errno);
    }
    snd_seq_event_t* event = nullptr;
    int result = 0;
    while ((result = snd_seq_event_input(seq.get(), &event)) >= 0 && event != nullptr) {
      // When the kernel handed the event to this client, which this process's own wake-up (under
      // an emulated machine's load, often the larger delay) does not move.
      const double time = origin > 0 && snd_seq_ev_is_real(event)
                              ? origin + static_cast<double>(event->time.time.tv_sec) +
                                    (static_cast<double>(event->time.time.tv_nsec) / 1e9)
                              : Now();
      if (event->type == SND_SEQ_EVENT_SYSEX) {
        log.Bytes(time,
                  {static_cast<const std::uint8_t*>(event->data.ext.ptr), event->data.ext.len});
      } else {
        const long length = snd_midi_event_decode(decoder.get(), bytes.data(), bytes.size(), event);
        if (length > 0) {
          log.Bytes(time, std::span(bytes).first(static_cast<std::size_t>(length)));
        } else {
          log.Note("event type " + std::to_string(event->type));
        }
      }
      if (quit_after > 0 && log.Total() >= quit_after) {
        log.Note("quit after " + std::to_string(log.Total()) + " bytes");
        return 0;  // closing the client takes the port away from under its sender
      }
    }
    if (result == -ENOSPC) {
      log.Note("input overrun: events were lost");
    } else if (result < 0 && result != -EAGAIN) {
      Fail("cannot read an event", result);
    }
  }
  return 0;
}

int ReceiveFromRaw(const char* device, Log& log) {
  const int fd = open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(device, -errno);
  }
  (void)std::printf("ready %s\n", device);
  (void)std::fflush(stdout);
  pollfd input{.fd = fd, .events = POLLIN, .revents = 0};
  std::array<std::uint8_t, 4096> bytes{};
  for (bool last = false; !last;) {
    last = quitting != 0;
    if (!last && poll(&input, 1, kPollMilliseconds) < 0 && errno != EINTR) {
      Fail("poll", -errno);
    }
    ssize_t length = 0;
    while ((length = read(fd, bytes.data(), bytes.size())) > 0) {
      log.Bytes(Now(), std::span(bytes).first(static_cast<std::size_t>(length)));
    }
    if (length < 0 && errno != EAGAIN && errno != EINTR) {
      Fail("read", -errno);
    }
  }
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  InstallQuitHandlers();
  if (args.size() >= 3 && args.size() <= 4 && args[0] == "seq") {
    Log log(args[2].c_str());
    const std::size_t quit_after = args.size() == 4 ? std::stoul(args[3]) : 0;
    return ReceiveFromSeq(args[1].c_str(), log, quit_after);
  }
  if (args.size() == 3 && args[0] == "raw") {
    Log log(args[2].c_str());
    return ReceiveFromRaw(args[1].c_str(), log);
  }
  (void)std::fprintf(stderr,
                     "usage: alsa_vm_receiver seq PORT_NAME LOG [QUIT_AFTER_BYTES]\n"
                     "       alsa_vm_receiver raw DEVICE LOG\n");
  return 2;
}
