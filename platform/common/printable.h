// Text from outside (the names of files, destinations, options) made fit for a line of output. The
// one rule for it, kept by the diagnostics, the window's text and the launcher's listing alike.
#pragma once

#include <string>
#include <string_view>

namespace quillplay::common {

// C0, DEL and C1 (U+0080 to U+009F: terminals take some of them as the start of a command).
constexpr bool IsControlCharacter(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

// A byte as \xNN, lower-case.
void AppendEscapedByte(std::string& out, unsigned char byte);

// Appends text with each control character (C1 in its UTF-8 form) written as \xNN of its bytes,
// so that no name can break the line or send the terminal a command; every other byte as it is.
void AppendPrintable(std::string& line, std::string_view text);

// From now on, the output is written in the charset of the locale in force (a command that has
// called setlocale) instead of UTF-8.
void UseLocaleCharset();

// UTF-8 text as it is to be written: unchanged until UseLocaleCharset, then in the locale's
// charset, each character that charset cannot show (or byte that is not UTF-8) as \xNN of its
// bytes, so that an 8-bit terminal never gets a UTF-8 continuation byte as a C1 control.
std::string InOutputCharset(std::string_view utf8);

inline std::string Printable(std::string_view text) {
  std::string shown;
  AppendPrintable(shown, text);
  return shown;
}

}  // namespace quillplay::common
