/*
 * Walks the bytes one UTF-8 sequence at a time, copying printable ones and spelling out the rest.
 * Quoted builds on SafeText, and ColumnsOf relies on its output being free of controls.
 */
#include "ui/safe_text.h"

#include "ui/utf8.h"

namespace quillplay::ui {
namespace {

void AppendEscaped(unsigned char byte, std::string* out) {
  constexpr char kHex[] = "0123456789abcdef";
  out->append("\\x");
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xf]);
}

bool IsControl(std::string_view text, std::size_t pos, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (length == 1) {
    // Newline and tab count too: a tab comes out as \x09.
    return lead < 0x20 || lead == 0x7f;
  }
  // U+0080 to U+009F: terminals take some of them as escape sequences.
  return length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[pos + 1]) < 0xa0;
}

}  // namespace

std::string SafeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = Utf8SequenceLength(bytes, pos);
    if (length == 0 || IsControl(bytes, pos, length)) {
      // A length of 0 marks a byte that starts no usable sequence; escaping it alone resumes the
      // scan at the next byte.
      const std::size_t count = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < count; ++i) {
        AppendEscaped(static_cast<unsigned char>(bytes[pos + i]), &out);
      }
      pos += count;
      continue;
    }
    out.append(bytes.substr(pos, length));
    pos += length;
  }
  return out;
}

std::size_t ColumnsOf(std::string_view safeText) {
  std::size_t columns = 0;
  for (const char c : safeText) {
    // Continuation bytes (10xxxxxx) add nothing: c3 a9 is one column.
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ++columns;
    }
  }
  return columns;
}

std::string Quoted(std::string_view name) {
  constexpr std::size_t kLongest = 40;
  // The limit counts raw bytes before escaping, so 40 control bytes show as 160 characters.
  std::string shown = SafeText(name.substr(0, kLongest));
  if (name.size() > kLongest) {
    shown += "...";
  }
  return "\"" + shown + "\"";
}

}  // namespace quillplay::ui
