// What a UTF-8 lead byte starts, and which bytes may follow it: the one table of well-formed
// sequences (no overlong forms, surrogates or values above U+10FFFF).
#pragma once

#include <cstddef>

namespace quillplay::common {

struct Utf8Lead {
  std::size_t length;  // of the whole sequence: 1 for ASCII, 0 when the byte cannot start one
  char32_t bits;       // the value bits the lead byte carries
  unsigned char secondLow;
  unsigned char secondHigh;
};

constexpr Utf8Lead ClassifyUtf8Lead(unsigned char byte) {
  if (byte < 0x80) {
    return {1, byte, 0, 0};
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {2, byte & 0x1FU, 0x80, 0xBF};
  }
  if (byte >= 0xE0 && byte <= 0xEF) {
    const unsigned char low = byte == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = byte == 0xED ? 0x9F : 0xBF;
    return {3, byte & 0x0FU, low, high};
  }
  if (byte >= 0xF0 && byte <= 0xF4) {
    const unsigned char low = byte == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = byte == 0xF4 ? 0x8F : 0xBF;
    return {4, byte & 0x07U, low, high};
  }
  return {0, 0, 0, 0};
}

// Whether `byte` may stand at `index` (1 to length - 1) of the sequence that `lead` starts.
constexpr bool FitsUtf8Sequence(const Utf8Lead& lead, std::size_t index, unsigned char byte) {
  return index == 1 ? byte >= lead.secondLow && byte <= lead.secondHigh
                    : byte >= 0x80 && byte <= 0xBF;
}

}  // namespace quillplay::common
