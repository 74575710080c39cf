/*
 * Measures the well-formed UTF-8 sequence that starts at a byte offset, giving 0 at the end of the
 * text or for malformed bytes.
 */
#include "ui/utf8.h"

namespace quillplay::ui {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (pos >= text.size()) {
    return 0;
  }
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // E0 9F BF would be U+07FF, which fits in two bytes.
    if (lead == 0xe0) {
      low = 0xa0;
    }
    // ED A0 80 would be the surrogate U+D800.
    if (lead == 0xed) {
      high = 0x9f;
    }
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) {
      low = 0x90;
    }
    // F4 90 80 80 would be U+110000, past the last code point.
    if (lead == 0xf4) {
      high = 0x8f;
    }
  } else {
    return 0;
  }
  // Must come before byte(1), which reads unchecked; pos is below the size here, so the
  // subtraction cannot wrap.
  if (text.size() - pos < length) {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) {
      return 0;
    }
  }
  return length;
}

}  // namespace quillplay::ui
