#include "midi/diagnostic.h"

#include <array>
#include <cstring>
#include <string>

namespace quillplay::midi {

std::string ErrorText(int error) {
  std::array<char, 128> buffer{};
  // The GNU strerror_r returns the text, in the buffer or in static storage.
  return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace quillplay::midi
