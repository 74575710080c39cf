#include "private_bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errno_text.h"
#include "common/report.h"
#include "common/unique_fd.h"
#include "common/write_all.h"
#include "program_path.h"

namespace quillplay::launcher {
namespace {

using common::ErrnoText;
using common::UniqueFd;

// Named apart from the program's other folders there. A bundle is made under a hidden name and
// renamed once it is whole and locked, so that a concurrent start never takes a bundle being made
// for a stale one.
constexpr std::string_view kBundlePrefix = "quillplay-song-";
constexpr std::string_view kUnfinishedPrefix = ".quillplay-song-";
// An unfinished bundle this old was left by a start killed while making it.
constexpr std::time_t kUnfinishedSeconds = 60;

constexpr std::array<const char*, 3> kFolders = {"Quillplay.app", "Quillplay.app/Contents",
                                                 "Quillplay.app/Contents/Resources"};
constexpr const char* kResource = "Quillplay.app/Contents/Resources/Resource.mid";

// Where private bundles go, best first.
std::vector<std::string> BaseFolders() {
  std::vector<std::string> folders;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe): one thread
    if (value != nullptr && value[0] == '/') {
      folders.emplace_back(value);
    }
  }
  folders.emplace_back("/tmp");
  return folders;
}

// Removes what a private bundle holds, and nothing else: a folder holding anything unexpected
// stays.
bool RemoveContents(int root) {
  if (::unlinkat(root, kResource, 0) != 0 && errno != ENOENT) {
    return false;
  }
  for (std::size_t depth = kFolders.size(); depth-- > 0;) {  // innermost first
    if (::unlinkat(root, kFolders.at(depth), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return false;
    }
  }
  return true;
}

UniqueFd OpenOwnFolder(int base, const char* name) {
  UniqueFd folder(::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!folder || ::fstat(folder.Get(), &info) != 0 || info.st_uid != ::getuid()) {
    return {};
  }
  return folder;
}

bool IsStale(int base, const dirent& entry) {
  const std::string_view name = entry.d_name;
  if (name.starts_with(kBundlePrefix)) {
    return true;
  }
  struct stat info {};
  return name.starts_with(kUnfinishedPrefix) &&
         ::fstatat(base, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         info.st_mtime + kUnfinishedSeconds < std::time(nullptr);
}

void RemoveStaleBundlesIn(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    return;
  }
  const int base = ::dirfd(listing);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {  // NOLINT(concurrency-mt-unsafe): one thread
    if (IsStale(base, *entry)) {
      stale.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : stale) {
    const UniqueFd root = OpenOwnFolder(base, name.c_str());
    // The lock is free only when no cleaner, and so no run, owns the bundle.
    if (root && ::flock(root.Get(), LOCK_EX | LOCK_NB) == 0 && RemoveContents(root.Get())) {
      ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
    }
  }
  ::closedir(listing);
}

// In a folder that others may write to, only the sticky bit keeps them from renaming our bundle
// away and putting one of theirs in its place; a folder of another user's is theirs to change.
std::string WhyOthersCouldInterfere(int base) {
  struct stat info {};
  if (::fstat(base, &info) != 0) {
    return ErrnoText(errno);
  }
  if (info.st_uid != ::getuid() && info.st_uid != 0) {
    return "the folder belongs to another user";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return "others may write to the folder, and it is not sticky";
  }
  return {};
}

// Gives the finished bundle its final name. Others can watch the folder and see the hidden name
// as soon as it is made, so the final one shares nothing with it, and a name someone else has
// taken meanwhile is tried again under another.
bool Publish(int base, const std::string& hidden, std::string* name) {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kTries = 100;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
      return false;
    }
    *name = kBundlePrefix;
    for (const unsigned char byte : random) {
      name->push_back(kLetters[byte % kLetters.size()]);
    }
    if (::renameat2(base, hidden.c_str(), base, name->c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

// A copy, not a link to the song's file: the program reads what was checked even if that file is
// replaced or changed meanwhile. Read-only, since nothing is to change it either.
bool WriteResource(int root, std::span<const std::uint8_t> song) {
  const UniqueFd resource(
      ::openat(root, kResource, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400));
  if (!resource) {
    return false;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(song.data()), song.size());
  if (const int error = common::WriteAll(resource.Get(), bytes); error != 0) {
    errno = error;
    return false;
  }
  return true;
}

// Closes every descriptor but those kept, so that the cleaner holds no pipe or terminal of the
// program's caller open.
void CloseAllBut(std::array<int, 3> kept) {
  std::ranges::sort(kept);
  unsigned first = 3;
  for (const int fd : kept) {
    const auto at = static_cast<unsigned>(fd);
    if (at > first) {
      ::close_range(first, at - 1, 0);
    }
    first = std::max(first, at + 1);
  }
  ::close_range(first, UINT_MAX, 0);
}

// The cleaner: out of the caller's session and streams, it waits for the process behind `process`
// to end, then removes the bundle. It holds the bundle's lock until then, through `root`.
[[noreturn]] void RunCleaner(int process, int base, const std::string& name, int root) {
  ::setsid();
  if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      ::dup2(null, stream);
    }
  }
  CloseAllBut({process, base, root});
  if (::chdir("/") != 0) {  // only so as to hold no folder busy: where it is does no harm
  }
  pollfd ended{.fd = process, .events = POLLIN, .revents = 0};
  while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
  }
  if (RemoveContents(root)) {
    ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
  }
  ::_exit(0);
}

// Starts the cleaner as a grandchild, so that the program this process becomes has no child of
// its own to reap.
bool StartCleaner(int base, const std::string& name, int root) {
  const UniqueFd self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
  if (!self) {
    common::Report("cannot watch for the end of the program: " + ErrnoText(errno));
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    common::Report("cannot start the cleaner of the private bundle: " + ErrnoText(errno));
    return false;
  }
  if (child == 0) {
    if (::fork() == 0) {
      RunCleaner(self.Get(), base, name, root);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

void RemoveStaleBundles() {
  for (const std::string& folder : BaseFolders()) {
    RemoveStaleBundlesIn(folder);
  }
}

std::optional<std::string> MakePrivateBundle(std::span<const std::uint8_t> song) {
  std::string failures;  // each folder's, for the one line when none can be used
  const auto fail = [&](const std::string& folder, std::string_view why) {
    failures.append(failures.empty() ? "" : "; ").append(folder).append(": ").append(why);
  };
  for (const std::string& folder : BaseFolders()) {
    const std::string startedAs =
        folder + "/" + std::string(kBundlePrefix) + "XXXXXX/" + std::string(kBundleExecutable);
    if (const std::string_view why = WhyProgramCannotStartBy(startedAs); !why.empty()) {
      fail(folder, why);
      continue;
    }
    const UniqueFd base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
      fail(folder, ErrnoText(errno));
      continue;
    }
    if (const std::string why = WhyOthersCouldInterfere(base.Get()); !why.empty()) {
      fail(folder, why);
      continue;
    }
    std::string unfinished = folder + "/" + std::string(kUnfinishedPrefix) + "XXXXXX";
    if (::mkdtemp(unfinished.data()) == nullptr) {  // mkdtemp makes it with mode 0700
      fail(folder, ErrnoText(errno));
      continue;
    }
    const std::string hidden = unfinished.substr(folder.size() + 1);
    const UniqueFd root = OpenOwnFolder(base.Get(), hidden.c_str());
    bool made = root && ::flock(root.Get(), LOCK_EX | LOCK_NB) == 0;
    for (const char* each : kFolders) {
      made = made && ::mkdirat(root.Get(), each, 0700) == 0;
    }
    std::string name;
    made = made && WriteResource(root.Get(), song) && Publish(base.Get(), hidden, &name);
    if (!made) {
      fail(folder, ErrnoText(errno));
      if (root && RemoveContents(root.Get())) {
        ::unlinkat(base.Get(), hidden.c_str(), AT_REMOVEDIR);
      }
      continue;
    }
    if (!StartCleaner(base.Get(), name, root.Get())) {
      if (RemoveContents(root.Get())) {
        ::unlinkat(base.Get(), name.c_str(), AT_REMOVEDIR);
      }
      return std::nullopt;
    }
    std::string path = folder;
    path.append("/").append(name).append("/").append(kBundleExecutable);
    return path;
  }
  common::Report("cannot make a private bundle for the song: " + failures +
                 "; set TMPDIR to a folder of your own with a short path");
  return std::nullopt;
}

}  // namespace quillplay::launcher
