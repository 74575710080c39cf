#include "system/utf8.h"

#include <cstddef>
#include <cstdint>

#include "common/utf8_lead.h"

namespace quillplay::system {

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const common::Utf8Lead lead = common::ClassifyUtf8Lead(static_cast<unsigned char>(text[i]));
    ++i;
    if (lead.length == 0) {
      out.push_back(kReplacementCharacter);
      continue;
    }
    char32_t value = lead.bits;
    std::size_t taken = 1;
    while (taken < lead.length && i < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (!common::FitsUtf8Sequence(lead, taken, byte)) {
        break;
      }
      value = (value << 6U) | (byte & 0x3FU);
      ++taken;
      ++i;
    }
    // An incomplete sequence is replaced as a whole; the byte that broke it is decoded afresh.
    out.push_back(taken == lead.length ? value : kReplacementCharacter);
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view characters) {
  std::string out;
  out.reserve(characters.size());
  for (const char32_t c : characters) {
    const auto value = static_cast<std::uint32_t>(c);
    if (value < 0x80U) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800U) {
      out.push_back(static_cast<char>(0xC0U | (value >> 6U)));
      out.push_back(static_cast<char>(0x80U | (value & 0x3FU)));
    } else if (value < 0x10000U) {
      out.push_back(static_cast<char>(0xE0U | (value >> 12U)));
      out.push_back(static_cast<char>(0x80U | ((value >> 6U) & 0x3FU)));
      out.push_back(static_cast<char>(0x80U | (value & 0x3FU)));
    } else {
      out.push_back(static_cast<char>(0xF0U | (value >> 18U)));
      out.push_back(static_cast<char>(0x80U | ((value >> 12U) & 0x3FU)));
      out.push_back(static_cast<char>(0x80U | ((value >> 6U) & 0x3FU)));
      out.push_back(static_cast<char>(0x80U | (value & 0x3FU)));
    }
  }
  return out;
}

}  // namespace quillplay::system
