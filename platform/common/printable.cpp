#include "common/printable.h"

#include <cstddef>

namespace quillplay::common {

void AppendEscapedByte(std::string& out, unsigned char byte) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4U];
  out += kHex[byte & 0xFU];
}

void AppendPrintable(std::string& line, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
    if (byte < 0x80 && IsControlCharacter(byte)) {
      AppendEscapedByte(line, byte);
    } else if (byte == 0xC2 && IsControlCharacter(next) && next >= 0x80) {  // C1, as UTF-8
      AppendEscapedByte(line, byte);
      AppendEscapedByte(line, static_cast<unsigned char>(text[++i]));
    } else {
      line += text[i];
    }
  }
}

}  // namespace quillplay::common
