// The instrument's side of a USB MIDI gadget: reads the gadget's raw MIDI input at a set rate from
// a kernel buffer of a set size, as an instrument with a small input buffer and a fixed processing
// speed does, and records what it read and what arrived.
//
//   alsa_vm_instrument CARD LOG BYTES_PER_SECOND BUFFER_BYTES [QUIT_AFTER_BYTES]
//
// CARD is the gadget's card id. The log is in the virtual destination's format: "T HEX" for each
// read, and comments "rx T N" and "overruns T N" each time the count of bytes that reached the
// buffer since it was opened (kept or dropped) or of those dropped because it was full changes
// (both from /proc/asound/CARD/midi0, which shows them while the input is open), "gone" when the
// device was unplugged, "quit after N bytes" with QUIT_AFTER_BYTES. It writes "ready" on standard
// output once the input is open, and ends on SIGTERM or SIGINT once it has read what its buffer
// holds, when the device goes away, or after QUIT_AFTER_BYTES.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

[[noreturn]] void Fail(const std::string& what, int error) {
  (void)std::fprintf(stderr, "alsa_vm_instrument: %s: %s\n", what.c_str(), snd_strerror(error));
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): one thread only
}

// A tick short enough that the buffer, not the tick, bounds what is read in a burst.
constexpr long kTickNanoseconds = 2'000'000;

double Seconds(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

void Advance(timespec& time, long nanoseconds) {
  time.tv_nsec += nanoseconds;
  while (time.tv_nsec >= 1'000'000'000) {
    time.tv_nsec -= 1'000'000'000;
    ++time.tv_sec;
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
struct RawmidiCloser {
  void operator()(snd_rawmidi_t* rawmidi) const { snd_rawmidi_close(rawmidi); }
};

// The counters the kernel keeps for the open input: bytes that reached the buffer (kept or
// dropped) and bytes dropped.
struct InputCounters {
  unsigned long received = 0;
  unsigned long overruns = 0;
};

unsigned long Field(std::string_view text, std::string_view name) {
  const std::size_t at = text.find(name);
  if (at == std::string_view::npos) {
    return 0;
  }
  const std::size_t colon = text.find(':', at);
  return std::strtoul(std::string(text.substr(colon + 1, 24)).c_str(), nullptr, 10);
}

class ProcInfo {
 public:
  explicit ProcInfo(const std::string& card) {
    const std::string path = "/proc/asound/" + card + "/midi0";
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      Fail(path, -errno);
    }
  }
  ProcInfo(const ProcInfo&) = delete;
  ProcInfo& operator=(const ProcInfo&) = delete;
  ~ProcInfo() { close(fd_); }

  // Read again from the start each time: the kernel writes the text anew.
  InputCounters Read() {
    const ssize_t length = pread(fd_, text_.data(), text_.size(), 0);
    if (length <= 0) {
      return last_;
    }
    const std::string_view text(text_.data(), static_cast<std::size_t>(length));
    const std::size_t input = text.find("Input 0");
    if (input == std::string_view::npos) {
      return last_;
    }
    last_ = {.received = Field(text.substr(input), "Rx bytes"),
             .overruns = Field(text.substr(input), "Overruns")};
    return last_;
  }

 private:
  int fd_ = -1;
  std::array<char, 1024> text_{};
  InputCounters last_;
};

class Log {
 public:
  explicit Log(const char* path) : file_(std::fopen(path, "w")) {
    if (!file_) {
      Fail(path, -errno);
    }
  }

  void Bytes(double time, std::span<const std::uint8_t> bytes) {
    (void)std::fprintf(file_.get(), "%.6f", time);
    for (const std::uint8_t byte : bytes) {
      (void)std::fprintf(file_.get(), " %02x", byte);
    }
    (void)std::fputc('\n', file_.get());
  }

  void Note(const std::string& text) { (void)std::fprintf(file_.get(), "# %s\n", text.c_str()); }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
};

int Run(const std::string& card, Log& log, double rate, std::size_t buffer,
        std::size_t quit_after) {
  snd_rawmidi_t* raw_input = nullptr;
  const std::string device = "hw:" + card + ",0,0";
  if (const int error = snd_rawmidi_open(&raw_input, nullptr, device.c_str(), SND_RAWMIDI_NONBLOCK);
      error < 0) {
    Fail("cannot open " + device, error);
  }
  const std::unique_ptr<snd_rawmidi_t, RawmidiCloser> input(raw_input);
  snd_rawmidi_params_t* params = nullptr;
  snd_rawmidi_params_alloca(&params);
  snd_rawmidi_params_current(input.get(), params);
  if (const int error = snd_rawmidi_params_set_buffer_size(input.get(), params, buffer);
      error < 0) {
    Fail("cannot set the buffer size", error);
  }
  if (const int error = snd_rawmidi_params(input.get(), params); error < 0) {
    Fail("cannot set the buffer size", error);
  }
  ProcInfo info(card);
  log.Note("buffer " + std::to_string(snd_rawmidi_params_get_buffer_size(params)) + " rate " +
           std::to_string(static_cast<long>(rate)));
  (void)std::printf("ready %s\n", device.c_str());
  (void)std::fflush(stdout);

  // Each tick may read what the rate allows for the time since the last one; what an empty buffer
  // did not use is not saved up, as an instrument idle for a while reads no faster afterwards.
  std::vector<std::uint8_t> bytes(buffer);
  std::size_t total = 0;
  // The kernel counts what the card received since it appeared, across opens.
  const unsigned long received_before = info.Read().received;
  InputCounters last{.received = received_before};
  timespec deadline = Now();
  double last_tick = Seconds(deadline);
  for (;;) {
    // Told to end, it reads on at its rate until its buffer is empty.
    const bool ending = quitting != 0;
    Advance(deadline, kTickNanoseconds);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    const double now = Seconds(Now());
    const InputCounters counters = info.Read();
    if (counters.received != last.received) {
      log.Note("rx " + std::to_string(now) + " " +
               std::to_string(counters.received - received_before));
    }
    if (counters.overruns != last.overruns) {
      log.Note("overruns " + std::to_string(now) + " " + std::to_string(counters.overruns));
    }
    last = counters;
    const auto allowed = static_cast<std::size_t>(rate * (now - last_tick));
    last_tick = now;
    if (allowed == 0) {
      continue;
    }
    const ssize_t length = snd_rawmidi_read(input.get(), bytes.data(), std::min(allowed, buffer));
    if (length > 0) {
      log.Bytes(now, std::span(bytes).first(static_cast<std::size_t>(length)));
      total += static_cast<std::size_t>(length);
      if (quit_after > 0 && total >= quit_after) {
        log.Note("quit after " + std::to_string(total) + " bytes");
        return 0;
      }
    } else if (length == -ENODEV) {
      log.Note("gone");
      return 0;
    } else if (length == -EAGAIN) {
      if (ending) {
        return 0;
      }
    } else if (length < 0 && length != -EINTR) {
      Fail("read", static_cast<int>(length));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4 || args.size() > 5) {
    (void)std::fprintf(stderr,
                       "usage: alsa_vm_instrument CARD LOG BYTES_PER_SECOND BUFFER_BYTES "
                       "[QUIT_AFTER_BYTES]\n");
    return 2;
  }
  InstallQuitHandlers();
  Log log(args[1].c_str());
  const std::size_t quit_after = args.size() == 5 ? std::stoul(args[4]) : 0;
  return Run(args[0], log, std::stod(args[2]), std::stoul(args[3]), quit_after);
}
