#include "midi/diagnostic.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace quillplay::midi {

void Report(std::string_view text) {
  // One write, so that lines from several threads never interleave.
  std::string line = "quillplay: ";
  line += text;
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string ErrorText(int error) {
  std::array<char, 128> buffer{};
  // The GNU strerror_r returns the text, in the buffer or in static storage.
  return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace quillplay::midi
