#include "midi/destination_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "midi/diagnostic.h"
#include "platform/midi.h"

namespace quillplay::midi {
namespace {

// The identity can be any text (a virtual destination's log path): the file is named by its hash.
std::string LockFileName(std::string_view identity) {
  std::uint64_t hash = 0xcbf29ce484222325U;  // FNV-1a
  for (const char c : identity) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string name = "destination-";
  for (int shift = 60; shift >= 0; shift -= 4) {
    name += kHex[(hash >> static_cast<unsigned>(shift)) & 0xFU];
  }
  return name + ".lock";
}

// Made when missing; refused unless it is a real folder of this user's that no one else can
// enter, since another user could otherwise hold our lock or swap the file for a link.
bool MakePrivateFolder(const std::string& folder, std::string* why) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = ErrnoText(errno);
    return false;
  }
  struct stat info = {};
  if (lstat(folder.c_str(), &info) != 0) {
    *why = ErrnoText(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 0077) != 0) {
    *why = "not a folder of this user's alone";
    return false;
  }
  return true;
}

std::string HolderOf(int fd) {
  std::array<char, 32> text{};
  const ssize_t got = pread(fd, text.data(), text.size() - 1, 0);
  std::string pid;
  for (ssize_t i = 0; i < got && text[static_cast<std::size_t>(i)] >= '0' &&
                      text[static_cast<std::size_t>(i)] <= '9';
       ++i) {
    pid += text[static_cast<std::size_t>(i)];
  }
  return pid.empty() ? "another run of Quillplay" : "Quillplay (process " + pid + ")";
}

}  // namespace

std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (runtime != nullptr && runtime[0] == '/') {
    return std::string(runtime) + "/quillplay";
  }
  return "/tmp/quillplay-" + std::to_string(getuid());
}

OSStatus LockDestination(const std::string& name, const std::string& identity,
                         common::UniqueFd* held) {
  const std::string folder = LockFolder();
  std::string why;
  if (!MakePrivateFolder(folder, &why)) {
    Report(name + ": cannot keep the lock against a second sender in " + folder + ": " + why +
           "; playing without it");
    return noErr;
  }
  const std::string path = folder + "/" + LockFileName(identity);
  common::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    why = ErrnoText(errno);
    Report(name + ": cannot keep the lock against a second sender: " + path + ": " + why +
           "; playing without it");
    return noErr;
  }
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      Report(name + ": already being played to by " + HolderOf(fd.Get()) +
             "; not sending to it as well");
      return kMIDINotPermitted;
    }
    Report(name + ": cannot take the lock against a second sender: " + path + ": " +
           ErrnoText(error) + "; playing without it");
    return noErr;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  // Only the holder's name in a second run's refusal depends on this.
  if (ftruncate(fd.Get(), 0) == 0) {
    static_cast<void>(pwrite(fd.Get(), pid.data(), pid.size(), 0));
  }
  *held = std::move(fd);
  return noErr;
}

}  // namespace quillplay::midi
