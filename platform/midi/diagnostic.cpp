#include "midi/diagnostic.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/write_all.h"

namespace quillplay::midi {

void Report(std::string_view text) {
  // One write, so that lines from several threads never interleave.
  std::string line = "quillplay: ";
  line += text;
  line += '\n';
  static_cast<void>(common::WriteAll(STDERR_FILENO, line));  // nowhere left to tell of a failure
}

std::string ErrorText(int error) {
  std::array<char, 128> buffer{};
  // The GNU strerror_r returns the text, in the buffer or in static storage.
  return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace quillplay::midi
