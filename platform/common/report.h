// Diagnostics: one line on standard error, prefixed with the program's name.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/write_all.h"

namespace quillplay::common {

// What begins every diagnostic line: "quillplay: " unless a tool built beside the program, such as
// smfdump, names itself before its first diagnostic.
inline std::string& DiagnosticPrefix() {
  static std::string prefix = "quillplay: ";
  return prefix;
}

inline void SetProgramName(std::string_view name) {
  DiagnosticPrefix().assign(name).append(": ");
}

// The last lines reported, kept so that a front-end whose user never sees standard error can show
// them beside its alert.
class RecentReports {
 public:
  static constexpr std::size_t kKept = 8;

  static RecentReports& Get() {
    static RecentReports reports;
    return reports;
  }

  void Add(std::string_view line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
    if (lines_.size() > kKept) {
      lines_.pop_front();
    }
  }

  // Oldest first, each without its line end.
  [[nodiscard]] std::vector<std::string> Lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return {lines_.begin(), lines_.end()};
  }

 private:
  mutable std::mutex mutex_;  // lines come from the players' and senders' threads too
  std::deque<std::string> lines_;
};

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

// In one write, so that lines from several threads never interleave.
inline void Report(std::string_view text) {
  std::string line = DiagnosticPrefix();
  AppendPrintable(line, text);
  try {
    RecentReports::Get().Add(line);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the line on standard error matters more
  }
  line += '\n';
  static_cast<void>(WriteAll(STDERR_FILENO, line));  // nowhere left to tell of a failure
}

}  // namespace quillplay::common
