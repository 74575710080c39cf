/*
 * Makes text fit for output in two separate steps. AppendPrintable replaces control characters
 * with escapes, and InOutputCharset then carries the UTF-8 result into the locale's charset one
 * character at a time, using the same escapes for what cannot be carried over. InOutputCharset
 * lets ASCII control characters through, so a caller such as Report escapes first and converts
 * afterwards. The steps share no state; the conversion depends on one flag, which UseLocaleCharset
 * sets and nothing here clears.
 */
#include "common/printable.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/utf8_lead.h"

namespace quillplay::common {
namespace {

// Atomic because Report reads it from any thread; constant-initialised, so a line reported during
// static initialisation finds it false.
constinit std::atomic<bool> gLocaleCharset{false};

// The length of the well-formed UTF-8 character at text[pos], or 0.
std::size_t CharacterLength(std::string_view text, std::size_t pos) {
  const Utf8Lead lead = ClassifyUtf8Lead(static_cast<unsigned char>(text[pos]));
  // Checked before the loop so that text[pos + i] stays inside the view: E2 82 at the very end
  // announces three bytes, has two, and gives 0.
  if (lead.length == 0 || pos + lead.length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (!FitsUtf8Sequence(lead, i, static_cast<unsigned char>(text[pos + i]))) {
      return 0;
    }
  }
  return lead.length;
}

// A converter from UTF-8, closed with its scope.
class Converter {
 public:
  explicit Converter(const char* charset) : handle_(iconv_open(charset, "UTF-8")) {}
  ~Converter() {
    // iconv_open reports failure as a handle of -1, which must not reach iconv_close.
    if (Valid()) {
      iconv_close(handle_);
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  Converter(Converter&&) = delete;
  Converter& operator=(Converter&&) = delete;

  [[nodiscard]] bool Valid() const { return reinterpret_cast<std::intptr_t>(handle_) != -1; }
  [[nodiscard]] iconv_t Get() const { return handle_; }

 private:
  iconv_t handle_;
};

// One character into the converter's charset; false when it has no form there.
bool Convert(iconv_t converter, std::string_view character, std::string& out) {
  std::array<char, 16> converted{};
  char* in = const_cast<char*>(character.data());  // iconv does not write the input
  std::size_t inLeft = character.size();
  char* at = converted.data();
  std::size_t outLeft = converted.size();
  // The second call writes whatever returns a stateful charset to its initial shift state, so the
  // ASCII that InOutputCharset appends unconverted after this character is still read as ASCII.
  if (iconv(converter, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &at, &outLeft) == static_cast<std::size_t>(-1)) {
    // Drops any shift state the failed attempt left, so that the next character starts afresh; out
    // has not been touched.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  out.append(converted.data(), converted.size() - outLeft);
  return true;
}

}  // namespace

void AppendEscapedByte(std::string& out, unsigned char byte) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4U];
  out += kHex[byte & 0xFU];
}

void AppendPrintable(std::string& line, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // At the end of the text next is 0, which IsControlCharacter accepts; the next >= 0x80 test
    // below then keeps a final C2 from reading past the end.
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

namespace quillplay::common {

void UseLocaleCharset() {
  gLocaleCharset = true;
}

std::string InOutputCharset(std::string_view utf8) {
  const char* charset =
      gLocaleCharset ? nl_langinfo(CODESET) : "UTF-8";  // NOLINT(concurrency-mt-unsafe)
  if (std::strcmp(charset, "UTF-8") == 0) {
    return std::string(utf8);
  }
  // Unknown to iconv: nothing but ASCII is written as it is.
  const Converter converter(charset);
  const bool converts = converter.Valid();
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[pos]);
    const std::size_t length = byte < 0x80 ? 1 : CharacterLength(utf8, pos);
    if (byte < 0x80) {
      out += utf8[pos];
    } else if (length == 0 || !converts ||
               !Convert(converter.Get(), utf8.substr(pos, length), out)) {
      // A malformed sequence gives up one byte and decoding resumes at the next: E2 82 41 becomes
      // \xe2\x82A.
      for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i) {
        AppendEscapedByte(out, static_cast<unsigned char>(utf8[pos + i]));
      }
    }
    pos += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace quillplay::common
