/*
 * Builds each line whole in memory and then writes it under the log's mutex, so that lines from
 * several threads do not mix. A failed open is reported and becomes a status; a failed write comes
 * back as an errno value, with a broken pipe giving an error instead of a signal.
 */
#include "midi/virtual/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "clock/clock.h"
#include "common/errno_status.h"
#include "common/write_all.h"
#include "midi/diagnostic.h"

namespace quillplay::midi {
namespace {

// Writes with SIGPIPE held back, so that a FIFO whose reader has left gives EPIPE on any thread.
int WriteAllWithoutSigpipe(int fd, std::string_view text) {
  sigset_t pipe{};
  sigset_t previous{};
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask belongs to the calling thread alone, so other threads keep their own handling of
  // SIGPIPE.
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  const int error = common::WriteAll(fd, text);
  // The failed write left a SIGPIPE pending. It is taken off here, with a zero timeout so that
  // nothing waits, because restoring a mask that lets it through would deliver it.
  if (error == EPIPE) {
    const timespec none{};
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

}  // namespace

OSStatus VirtualLog::Open(const std::string& destinationName, const std::string& path,
                          bool truncate, std::unique_ptr<VirtualLog>* log) {
  // Non-blocking while opening, so that a FIFO without a reader fails instead of waiting.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (truncate ? O_TRUNC : O_APPEND);
  common::UniqueFd fd(::open(path.c_str(), flags, 0644));
  if (!fd) {
    // Saved first, since building and reporting the message may change errno.
    const int error = errno;
    Report("cannot create the log of virtual destination " + destinationName + ": " + path + ": " +
           ErrnoText(error));
    return common::StatusOfErrno(error);
  }
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  // The descriptor blocks again by now, so a full FIFO makes a write wait instead of failing with
  // EAGAIN. The constructor is private, which rules out make_unique.
  log->reset(new VirtualLog(std::move(fd)));
  return noErr;
}

int VirtualLog::WriteBytes(runtime::Nanos now, std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kHex = "0123456789abcdef";
  using runtime::kNanosPerSecond;
  std::array<char, 32> time{};
  // 1234567890 ns prints as "1.234567": what is below a microsecond is cut off, not rounded.
  const int length = std::snprintf(time.data(), time.size(), "%" PRId64 ".%06" PRId64,
                                   now / kNanosPerSecond, (now % kNanosPerSecond) / 1000);
  std::string line(time.data(), static_cast<std::size_t>(length));
  // Three characters for each byte, a space and two digits, and one for the newline.
  line.reserve(line.size() + (bytes.size() * 3) + 1);
  for (const std::uint8_t byte : bytes) {
    line += ' ';
    line += kHex[byte >> 4U];
    line += kHex[byte & 0x0FU];
  }
  line += '\n';
  const std::lock_guard lock(mutex_);
  return WriteAllWithoutSigpipe(fd_.Get(), line);
}

int VirtualLog::WriteLine(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  const std::lock_guard lock(mutex_);
  return WriteAllWithoutSigpipe(fd_.Get(), whole);
}

}  // namespace quillplay::midi
