// Diagnostics: one line on standard error, prefixed with the program's name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillplay::common {

// Names the program in every diagnostic line from now on ("quillplay" unless a tool built beside
// the program, such as smfdump, names itself before its first diagnostic), cut at 62 bytes.
void SetProgramName(std::string_view name);

// The last lines reported (at most 8, each without its line end and cut at 4 KiB), oldest first,
// kept so that a front-end whose user never sees standard error can show them beside its alert.
std::vector<std::string> RecentReports();

// Names in a diagnostic come from outside (files, other programs' ports): a control character
// (C0, DEL, or C1 in its UTF-8 form) is written as \xNN, so that no name can break the line or
// send the terminal a command.
inline void AppendPrintable(std::string& line, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  const auto escape = [&](unsigned char byte) {
    line += "\\x";
    line += kHex[byte >> 4U];
    line += kHex[byte & 0xFU];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      escape(byte);
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      line += text[i];
    }
  }
}

// Writes "PROGRAM: TEXT" on standard error in one write, so that lines from several threads never
// interleave, and keeps it among the recent ones. Safe from any thread, at any time until the
// process ends: a thread may still report while the exit's handlers run.
void Report(std::string_view text);

}  // namespace quillplay::common
