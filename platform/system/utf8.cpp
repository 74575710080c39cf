/*
 * Converts between UTF-8 bytes and code points. The decoder takes at least one byte for each
 * character it puts out, so it ends on any input and never outgrows the space it reserves.
 */
#include "system/utf8.h"

#include <cstddef>

#include "common/utf8_encode.h"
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
      // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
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
  // A lower bound only: characters beyond ASCII take two to four bytes, and the string grows as
  // needed.
  out.reserve(characters.size());
  for (const char32_t c : characters) {
    common::AppendUtf8(c, &out);
  }
  return out;
}

}  // namespace quillplay::system
