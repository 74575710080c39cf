// The destinations listed in QUILLPLAY_VIRTUAL_DESTINATIONS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillplay::midi {

struct VirtualEntry {
  std::string name;
  std::string logPath;                     // empty: what arrives is discarded
  std::int64_t acceptsBytesPerSecond = 0;  // 0: takes bytes as fast as they come
};

// Entries "NAME", "NAME=LOGFILE" or "NAME=LOGFILE@BPS", separated by ';'; empty entries are
// skipped. The name ends at the first '='. A log ending in '@' and digits names a destination that
// accepts no more than that many bytes per second ("NAME=@BPS" throttles without a log).
std::vector<VirtualEntry> ParseVirtualEntries(std::string_view text);

}  // namespace quillplay::midi
