/*
 * Walks the numbered directories of /proc and compares the device and inode behind each open
 * descriptor with those of the path, so that a file reached by another name still matches. A match
 * counts only when its fdinfo entry shows write access. The writers are gathered with their
 * process ids, which set the order and are then dropped.
 */
#include "midi/virtual/other_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace quillplay::midi {
namespace {

namespace fs = std::filesystem;

// Whether /proc/PID/fdinfo/FD says the descriptor was opened for writing.
bool OpenForWriting(const fs::path& fdinfo) {
  std::ifstream info(fdinfo);
  std::string line;
  while (std::getline(info, line)) {
    constexpr std::string_view kFlags = "flags:";
    if (!line.starts_with(kFlags)) {
      continue;
    }
    const std::size_t start = line.find_first_not_of(" \t", kFlags.size());
    unsigned flags = 0;
    if (start == std::string::npos ||
        std::from_chars(line.data() + start, line.data() + line.size(), flags, 8).ec !=
            std::errc()) {
      return false;
    }
    // The flags are octal, and the access mode is a value under a mask, not a bit of its own:
    // 0100001 leaves 1, write-only, and 2 would be read-write. Read-only is 0.
    return (flags & static_cast<unsigned>(O_ACCMODE)) != O_RDONLY;
  }
  return false;
}

std::string CommandOf(const fs::path& process) {
  std::ifstream comm(process / "comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "a process" : name;
}

}  // namespace

std::vector<std::string> OtherWritersOf(const std::string& path) {
  struct stat target = {};
  // A path that does not exist yet has no writers.
  if (stat(path.c_str(), &target) != 0) {
    return {};
  }
  std::vector<std::pair<long, std::string>> writers;
  const long self = getpid();
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    long pid = 0;
    // Entries that do not begin with a number, such as "self", are not processes.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() ||
        pid == self) {
      continue;
    }
    // A process whose descriptors may not be listed gives an empty loop and is passed over.
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      struct stat opened = {};
      if (stat(fd.path().c_str(), &opened) != 0 || opened.st_dev != target.st_dev ||
          opened.st_ino != target.st_ino ||
          !OpenForWriting(process.path() / "fdinfo" / fd.path().filename())) {
        continue;
      }
      writers.emplace_back(pid, CommandOf(process.path()) + " (process " + name + ")");
      // One match is enough: a process is listed once, however many descriptors it has on the
      // file.
      break;
    }
  }
  // Sorting the pairs compares the ids as numbers, so 99 comes before 100, which the text alone
  // would not give.
  std::ranges::sort(writers);
  std::vector<std::string> names;
  names.reserve(writers.size());
  for (auto& [pid, text] : writers) {
    names.push_back(std::move(text));
  }
  return names;
}

}  // namespace quillplay::midi
