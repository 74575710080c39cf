// The one UTF-8 encoder, beside the one table of well-formed sequences (common/utf8_lead.h).
#pragma once

#include <cstdint>
#include <string>

namespace quillplay::common {

// Appends the UTF-8 form of a scalar value (no surrogate, at most U+10FFFF).
inline void AppendUtf8(char32_t character, std::string* out) {
  const auto value = static_cast<std::uint32_t>(character);
  const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
  if (value < 0x80U) {
    out->push_back(byte(value));
  } else if (value < 0x800U) {
    out->push_back(byte(0xC0U | (value >> 6U)));
    out->push_back(byte(0x80U | (value & 0x3FU)));
  } else if (value < 0x10000U) {
    out->push_back(byte(0xE0U | (value >> 12U)));
    out->push_back(byte(0x80U | ((value >> 6U) & 0x3FU)));
    out->push_back(byte(0x80U | (value & 0x3FU)));
  } else {
    out->push_back(byte(0xF0U | (value >> 18U)));
    out->push_back(byte(0x80U | ((value >> 12U) & 0x3FU)));
    out->push_back(byte(0x80U | ((value >> 6U) & 0x3FU)));
    out->push_back(byte(0x80U | (value & 0x3FU)));
  }
}

}  // namespace quillplay::common
