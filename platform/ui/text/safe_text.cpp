/*
 * Escapes raw bytes into text that can be shown, then measures and cuts that text by display
 * columns. SafeText has to come first, because ColumnsOf and FitColumns expect its result. Both
 * step through NextCharacter, which moves on by at least one byte, so their loops end even on
 * malformed input.
 */
#include "ui/text/safe_text.h"

#include "common/printable.h"
#include "ui/text/columns.h"
#include "ui/text/utf8.h"

namespace quillplay::ui {
namespace {

// Controls, by the rule every output keeps, and characters without a known width.
bool Unprintable(std::string_view text, std::size_t pos, std::size_t length) {
  const char32_t character = Utf8CodePoint(text, pos, length);
  return common::IsControlCharacter(character) || CharacterColumns(character) < 0;
}

// The columns of the character at text[pos], and its length in bytes; safe text only.
std::size_t NextCharacter(std::string_view safeText, std::size_t pos, std::size_t* columns) {
  const std::size_t length = Utf8SequenceLength(safeText, pos);
  if (length == 0) {
    *columns = 1;  // not safe text after all: counted as a byte shown
    return 1;
  }
  const int width = CharacterColumns(Utf8CodePoint(safeText, pos, length));
  *columns = width < 0 ? 1 : static_cast<std::size_t>(width);
  return length;
}

}  // namespace

std::string SafeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = Utf8SequenceLength(bytes, pos);
    if (length == 0 || Unprintable(bytes, pos, length)) {
      // A malformed sequence gives up one byte and decoding resumes at the next, so E4 B8 41
      // becomes two escapes and a plain A. An unprintable character has all its bytes escaped.
      const std::size_t count = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < count; ++i) {
        common::AppendEscapedByte(out, static_cast<unsigned char>(bytes[pos + i]));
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
  std::size_t total = 0;
  for (std::size_t pos = 0; pos < safeText.size();) {
    std::size_t columns = 0;
    pos += NextCharacter(safeText, pos, &columns);
    total += columns;
  }
  return total;
}

std::string_view FitColumns(std::string_view safeText, std::size_t columns) {
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < safeText.size()) {
    std::size_t width = 0;
    const std::size_t length = NextCharacter(safeText, pos, &width);
    // A wide character is never split: two of them in 3 columns yield one, using 2. Zero-width
    // marks still pass once the columns are used up.
    if (used + width > columns) {
      break;
    }
    used += width;
    pos += length;
  }
  return safeText.substr(0, pos);
}

std::string Quoted(std::string_view name) {
  constexpr std::size_t kLongest = 40;
  // The cut counts raw bytes and precedes escaping, so no escape is cut in half and the result can
  // exceed 40 characters.
  std::string shown = SafeText(name.substr(0, kLongest));
  if (name.size() > kLongest) {
    shown += "...";
  }
  return "\"" + shown + "\"";
}

}  // namespace quillplay::ui
