// A file holding given bytes for as long as the object lives.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "support/smf_bytes.h"

namespace quillplay::test_support {

class TempSmf {
 public:
  explicit TempSmf(const Bytes& bytes) {
    char path[] = "/tmp/sequencing_test_XXXXXX";
    // mkstemp replaces the six X's in place, so path must be a writable array and is copied to
    // path_ and ref_ only afterwards.
    const int fd = mkstemp(path);
    if (fd >= 0) {
      (void)!write(fd, bytes.data(), bytes.size());
      close(fd);
    }
    path_ = path;
    // ref_ starts zeroed and its last byte is never written, so the path stays terminated even
    // when cut short.
    std::strncpy(ref_.path, path, sizeof ref_.path - 1);
  }
  TempSmf(const TempSmf&) = delete;
  TempSmf& operator=(const TempSmf&) = delete;
  ~TempSmf() { unlink(path_.c_str()); }

  [[nodiscard]] const FSRef* ref() const { return &ref_; }

 private:
  std::string path_;
  FSRef ref_{};
};

}  // namespace quillplay::test_support
