// Diagnostics: one line on standard error, prefixed with the program's name.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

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

// In one write, so that lines from several threads never interleave.
inline void Report(std::string_view text) {
  std::string line = DiagnosticPrefix();
  line += text;
  line += '\n';
  static_cast<void>(WriteAll(STDERR_FILENO, line));  // nowhere left to tell of a failure
}

}  // namespace quillplay::common
