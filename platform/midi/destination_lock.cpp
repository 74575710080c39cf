#include "midi/destination_lock.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/feedback.h"
#include "midi/diagnostic.h"
#include "platform/midi.h"

namespace quillplay::midi {
namespace {

// An abstract address (sun_path begins with a NUL) and its length.
struct LockAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// The identity can be any text (a virtual destination's log path): the name holds its hash.
LockAddress AddressOf(std::string_view identity) {
  std::uint64_t hash = 0xcbf29ce484222325U;  // FNV-1a
  for (const char c : identity) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string name = "quillplay/destination/";
  for (int shift = 60; shift >= 0; shift -= 4) {
    name += kHex[(hash >> static_cast<unsigned>(shift)) & 0xFU];
  }
  LockAddress lock;
  lock.address.sun_family = AF_UNIX;
  name.copy(&lock.address.sun_path[1], name.size());
  lock.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return lock;
}

std::string UserName(uid_t uid) {
  std::array<char, 1024> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// Who holds the lock, from the credentials the kernel gives for a connection to its socket.
std::string HolderOf(const LockAddress& lock) {
  const common::UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ucred holder{};
  socklen_t size = sizeof holder;
  if (!probe ||
      connect(probe.Get(), reinterpret_cast<const sockaddr*>(&lock.address), lock.length) != 0 ||
      getsockopt(probe.Get(), SOL_SOCKET, SO_PEERCRED, &holder, &size) != 0 || holder.pid <= 0) {
    return "another run of Quillplay";
  }
  if (holder.uid == getuid()) {
    return "Quillplay (process " + std::to_string(holder.pid) + ")";
  }
  return "process " + std::to_string(holder.pid) + " of user " + UserName(holder.uid);
}

}  // namespace

OSStatus LockDestination(const std::string& name, const std::string& identity,
                         common::UniqueFd* held) {
  common::UniqueFd lock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!lock) {
    Report(name + ": cannot take the lock against a second sender: " + ErrnoText(errno) +
           "; playing without it");
    return noErr;
  }
  const LockAddress address = AddressOf(identity);
  if (bind(lock.Get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    const int error = errno;
    if (error == EADDRINUSE) {
      const std::string holder = HolderOf(address);
      Report(name + ": already being played to by " + holder + "; not sending to it as well");
      common::ReportRefusal(name + " is already being played to by " + holder + ".");
      return kMIDINotPermitted;
    }
    Report(name + ": cannot take the lock against a second sender: " + ErrnoText(error) +
           "; playing without it");
    return noErr;
  }
  // Listening only lets a second run ask the kernel who holds the lock; it is never accepted.
  static_cast<void>(listen(lock.Get(), SOMAXCONN));
  *held = std::move(lock);
  return noErr;
}

}  // namespace quillplay::midi
