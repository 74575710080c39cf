// The text of an errno value, as strerror gives it ("No such file or directory").
#pragma once

#include <array>
#include <cstring>
#include <string>

namespace quillplay::common {

// Safe from any thread, unlike strerror.
inline std::string ErrnoText(int error) {
  std::array<char, 128> buffer{};
  // The GNU strerror_r returns the text, in the buffer or in static storage.
  return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace quillplay::common
