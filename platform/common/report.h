// Diagnostics: one line on standard error, prefixed with the program's name.
#pragma once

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

// Writes "PROGRAM: TEXT" on standard error in one write, so that lines from several threads never
// interleave, and keeps it among the recent ones. Safe from any thread, at any time until the
// process ends: a thread may still report while the exit's handlers run.
void Report(std::string_view text);

// Where a front-end draws on the terminal that standard error shows, it writes each reported line
// itself (line end included, from any thread), above its drawing, so that its next redraw does
// not erase the line; null, as at the start: straight to standard error. The writer must stay
// callable until the process ends.
using LineWriter = void (*)(std::string_view line);
void SetLineWriter(LineWriter writer);

}  // namespace quillplay::common
