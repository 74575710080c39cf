// The order in which a file's messages are sent: all tracks merged by time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sequencing/smf.h"

namespace quillplay::sequencing {

// Indices into smf.events, by tick. At the same tick a track keeps its file order; across tracks a
// note-off (or a note-on of velocity 0) goes before the other messages, so that a note ended in one
// track and begun in another at the same moment sounds; otherwise the lower track goes first.
std::vector<std::uint32_t> PlayOrder(const Smf& smf, std::span<const std::uint8_t> file);

// The index of the track holding smf.events[event].
std::uint32_t TrackOfEvent(const Smf& smf, std::uint32_t event);

}  // namespace quillplay::sequencing
