// Several files played in order in one run: one Standard MIDI File made of them, each file's
// messages at their own times, the next file starting a pause after the one before has ended.
#pragma once

#include <cstdint>
#include <vector>

#include "sequencing/smf_reader.h"

namespace quillplay::launcher {

// A song of the list, and the pause before it (after the one before has ended: its longest track).
struct PlaylistEntry {
  const sequencing::SmfFile* file = nullptr;
  std::int64_t pauseBeforeMs = 0;
};

// The one file that plays `entries` in order, each at its own times.
std::vector<std::uint8_t> JoinSongs(const std::vector<PlaylistEntry>& entries);

}  // namespace quillplay::launcher
