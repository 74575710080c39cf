/*
 * Cuts a list at its semicolons, each entry at its first equals sign, and the rest at its last
 * '@'. Nothing is rejected: a suffix that is not a whole positive number stays in the log path.
 */
#include "midi/virtual/entries.h"

#include <charconv>

namespace quillplay::midi {
namespace {

VirtualEntry ParseEntry(std::string_view entry) {
  VirtualEntry parsed;
  const std::size_t equals = entry.find('=');
  parsed.name = entry.substr(0, equals);
  if (equals == std::string_view::npos) {
    return parsed;
  }
  std::string_view log = entry.substr(equals + 1);
  // "a@b@3125" gives the path "a@b" and 3125 bytes per second, while in "a@b" the suffix is no
  // number and the path stays whole.
  if (const std::size_t at = log.rfind('@'); at != std::string_view::npos) {
    const std::string_view digits = log.substr(at + 1);
    std::int64_t rate = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rate);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
        rate > 0) {
      parsed.acceptsBytesPerSecond = rate;
      log = log.substr(0, at);
    }
  }
  parsed.logPath = log;
  return parsed;
}

}  // namespace

std::vector<VirtualEntry> ParseVirtualEntries(std::string_view text) {
  std::vector<VirtualEntry> entries;
  while (!text.empty()) {
    const std::size_t semicolon = text.find(';');
    const std::string_view entry = text.substr(0, semicolon);
    if (!entry.empty()) {
      entries.push_back(ParseEntry(entry));
    }
    if (semicolon == std::string_view::npos) {
      break;
    }
    // Skipping the semicolon too makes each turn shorten the text, so the loop ends.
    text.remove_prefix(semicolon + 1);
  }
  return entries;
}

}  // namespace quillplay::midi
