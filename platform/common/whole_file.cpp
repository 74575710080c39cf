#include "common/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/errno_status.h"
#include "common/errno_text.h"
#include "common/unique_fd.h"

namespace quillplay::common {
namespace {

// "256 MiB", "64 KiB" or "100 bytes".
std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  if (bytes % (kKiB * kKiB) == 0) {
    return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  }
  if (bytes % kKiB == 0) {
    return std::to_string(bytes / kKiB) + " KiB";
  }
  return std::to_string(bytes) + " bytes";
}

using Stage = WholeFileRefusal::Stage;

WholeFileRefusal Failed(Stage stage, int error) {
  return {stage, StatusOfErrno(error), ErrnoText(error)};
}

}  // namespace

std::optional<WholeFileRefusal> ReadWholeFile(const char* path, std::size_t cap,
                                              const std::function<void*(std::size_t)>& room,
                                              std::size_t* size) {
  *size = 0;
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, with no way to be told to stop.
  const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) {
    return Failed(Stage::kOpening, errno);
  }
  const int fd = file.Get();
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return Failed(Stage::kReading, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    return Failed(Stage::kReading, EISDIR);
  }
  if (!S_ISREG(info.st_mode)) {
    return WholeFileRefusal{Stage::kReading, ioErr, "not a regular file"};
  }
  const auto length = static_cast<std::size_t>(info.st_size);
  if (length > cap) {
    return WholeFileRefusal{
        Stage::kOverCap, memFullErr,
        "file of " + std::to_string(length) + " bytes is over the limit of " + SizeText(cap)};
  }
  char* bytes = nullptr;
  try {
    bytes = static_cast<char*>(room(length));
  } catch (const std::bad_alloc&) {
    return WholeFileRefusal{Stage::kReading, memFullErr, "out of memory"};
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(fd, bytes + done, length - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A regular file reads the same with O_NONBLOCK, so it stays set and costs no call; only a
    // file system that honours it for files (some FUSE ones) is asked again without it. Of the
    // flags F_SETFL changes, O_NONBLOCK is the only one set at open.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (::fcntl(fd, F_SETFL, 0) != 0) {
        return Failed(Stage::kReading, errno);
      }
      continue;
    }
    if (got < 0) {
      return Failed(Stage::kReading, errno);
    }
    if (got == 0) {
      break;  // the file shrank while being read: take what is there
    }
    done += static_cast<std::size_t>(got);
  }
  *size = done;
  return std::nullopt;
}

}  // namespace quillplay::common
