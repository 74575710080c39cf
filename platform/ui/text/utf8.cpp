/*
 * Checks one UTF-8 sequence, then decodes it; the decoder checks nothing itself, so it needs the
 * nonzero length found for the same position.
 */
#include "ui/text/utf8.h"

#include "common/utf8_lead.h"

namespace quillplay::ui {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) {
    return 0;
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const common::Utf8Lead lead = common::ClassifyUtf8Lead(byte(0));
  // A sequence cut off by the end of the text is refused before its missing bytes could be read.
  if (lead.length == 0 || text.size() - pos < lead.length) {
    return 0;
  }
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (!common::FitsUtf8Sequence(lead, i, byte(i))) {
      return 0;
    }
  }
  return lead.length;
}

char32_t Utf8CodePoint(std::string_view text, std::size_t pos, std::size_t length) {
  char32_t value = common::ClassifyUtf8Lead(static_cast<unsigned char>(text[pos])).bits;
  for (std::size_t i = 1; i < length; ++i) {
    // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3FU);
  }
  return value;
}

}  // namespace quillplay::ui
