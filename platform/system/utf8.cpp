#include "system/utf8.h"

#include <cstddef>
#include <cstdint>

namespace quillplay::system {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

struct LeadByte {
  std::size_t length;      // 0 when the byte cannot start a sequence
  char32_t bits;           // the value bits the lead byte carries
  unsigned char secondLo;  // the range of the second byte that keeps the sequence well-formed
  unsigned char secondHi;  // (excludes overlongs, surrogates and values above U+10FFFF)
};

LeadByte ClassifyLead(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {2, byte & 0x1FU, 0x80, 0xBF};
  }
  if (byte >= 0xE0 && byte <= 0xEF) {
    const unsigned char lo = byte == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = byte == 0xED ? 0x9F : 0xBF;
    return {3, byte & 0x0FU, lo, hi};
  }
  if (byte >= 0xF0 && byte <= 0xF4) {
    const unsigned char lo = byte == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = byte == 0xF4 ? 0x8F : 0xBF;
    return {4, byte & 0x07U, lo, hi};
  }
  return {0, 0, 0, 0};
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const LeadByte info = ClassifyLead(lead);
    ++i;
    if (info.length == 0) {
      out.push_back(kReplacementCharacter);
      continue;
    }
    char32_t value = info.bits;
    std::size_t taken = 1;
    while (taken < info.length && i < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const bool fits =
          taken == 1 ? (byte >= info.secondLo && byte <= info.secondHi) : IsContinuation(byte);
      if (!fits) {
        break;
      }
      value = (value << 6U) | (byte & 0x3FU);
      ++taken;
      ++i;
    }
    // An incomplete sequence is replaced as a whole; the byte that broke it is decoded afresh.
    out.push_back(taken == info.length ? value : kReplacementCharacter);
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
