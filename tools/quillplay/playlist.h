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

// Where a song of the list lies in the one file, in milliseconds.
struct SongSpan {
  std::int64_t startMs = 0;
  std::int64_t lengthMs = 0;
};

// How long a song plays: to the end of its longest track.
double SongSeconds(const sequencing::SmfFile& file);

// The one file that plays `entries` in order, each at its own times; with `spans`, where each lies.
std::vector<std::uint8_t> JoinSongs(const std::vector<PlaylistEntry>& entries,
                                    std::vector<SongSpan>* spans = nullptr);

}  // namespace quillplay::launcher
