// Several files played in order in one run: one Standard MIDI File made of them, each file's
// messages at their own times, the next file starting a pause after the one before has ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequencing/smf_reader.h"

namespace quillplay::launcher {

// What a file of the list sends and when: its messages with their seconds from its start, and
// its length in seconds (its longest track).
struct PlaylistEntry {
  std::string name;
  const sequencing::SmfFile* file = nullptr;
};

// The one file that plays `entries` in order, `gapMs` apart.
std::vector<std::uint8_t> JoinSongs(const std::vector<PlaylistEntry>& entries, std::int64_t gapMs);

}  // namespace quillplay::launcher
