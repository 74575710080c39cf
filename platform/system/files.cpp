// File references: an existing item, named by its absolute path.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "common/errno_status.h"
#include "common/guard.h"

namespace quillplay::system {
namespace {

// The path made absolute against the current directory, or a failure status.
OSStatus MakeAbsolute(std::string_view path, std::string* absolute) {
  if (!path.empty() && path.front() == '/') {
    *absolute = path;
    return noErr;
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    return common::StatusOfErrno(errno);
  }
  *absolute = cwd;
  // The root directory already ends in a slash: "/" and "a" give "/a", while "/home" needs one
  // added to give "/home/a".
  if (absolute->back() != '/') {
    absolute->push_back('/');
  }
  // The parts are joined as they stand: "." and ".." stay in the path and are not resolved.
  absolute->append(path);
  return noErr;
}

}  // namespace
}  // namespace quillplay::system

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  if (path == nullptr || ref == nullptr) {
    return paramErr;
  }
  return quillplay::common::Guarded([&] {
    const std::string_view given(reinterpret_cast<const char*>(path));
    if (given.empty()) {
      return fnfErr;  // not the current directory
    }
    std::string absolute;
    if (const OSStatus status = quillplay::system::MakeAbsolute(given, &absolute);
        status != noErr) {
      return status;
    }
    // The terminating NUL needs room too, so the longest path accepted is one byte shorter than
    // the array.
    if (absolute.size() >= sizeof ref->path) {
      return paramErr;
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a directory counts as a directory and a dangling
    // link fails here.
    if (stat(absolute.c_str(), &info) != 0) {
      return quillplay::common::StatusOfErrno(errno);
    }
    // Both outputs are written only after the last check that can fail, so a refused path leaves
    // them untouched.
    std::memcpy(ref->path, absolute.c_str(), absolute.size() + 1);
    if (isDirectory != nullptr) {
      *isDirectory = S_ISDIR(info.st_mode) ? 1 : 0;
    }
    return noErr;
  });
}
