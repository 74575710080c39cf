#include "song_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/errno_text.h"
#include "common/report.h"
#include "common/unique_fd.h"
#include "sequencing/smf_reader.h"

namespace quillplay::launcher {

bool CheckSongFile(const char* path) {
  const auto refuse = [path](const std::string& why) {
    common::Report(std::string(path) + ": " + why);
    return false;
  };
  // Not blocking: a FIFO or a device must be refused, not waited on.
  const common::UniqueFd file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    return refuse(common::ErrnoText(errno));
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    return refuse(common::ErrnoText(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return refuse(S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file");
  }
  // The player's own reader: a file it would refuse is refused here, named as the user gave it.
  sequencing::SmfFile song;
  return sequencing::ReadSmfFile(path, path, &song) == 0;
}

}  // namespace quillplay::launcher
