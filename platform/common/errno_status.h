// The status that stands for a failed system call's errno.
#pragma once

#include <cerrno>

#include "platform/types.h"

namespace quillplay::common {

constexpr OSStatus StatusOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return fnfErr;
    case EACCES:
    case EPERM:
    case EROFS:
      return permErr;
    case ENAMETOOLONG:
      return paramErr;
    default:
      return ioErr;
  }
}

}  // namespace quillplay::common
