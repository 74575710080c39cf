// A Standard MIDI File as read: its tracks' messages, kept as offsets into the file's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillplay::sequencing {

// One message to send, 16 bytes however long it is: millions of them stay small, and a SysEx of any
// size costs no copy. The message is `prefix` (when not 0) followed by `length` bytes of the file
// at `offset`; the prefix holds a running status or the F0 that the file keeps apart from its data.
struct SmfEvent {
  std::uint64_t tick : 56;  // absolute, with format 2 sequences laid end to end
  std::uint64_t prefix : 8;
  std::uint32_t offset;
  std::uint32_t length;
};
static_assert(sizeof(SmfEvent) == 16);

struct SmfTrack {
  std::uint32_t first_event = 0;  // index into Smf::events
  std::uint32_t event_count = 0;
  std::uint64_t end_tick = 0;  // its End of Track, or its last event where it has none
};

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t microseconds_per_quarter = 0;
};

struct Smf {
  std::uint16_t format = 0;
  double ticks_per_beat = 0;  // SMPTE division: ticks per half second (120 beats per minute)
  bool smpte = false;         // time runs in seconds; tempo changes are not collected
  std::vector<SmfTrack> tracks;
  std::vector<SmfEvent> events;            // track by track, each in file order
  std::vector<TempoChange> tempo_changes;  // track by track, each in file order
};

// The number of bytes the message sends.
inline std::size_t MessageSize(const SmfEvent& event) {
  return event.length + (event.prefix != 0 ? 1U : 0U);
}

// The bytes the message sends, built in *scratch when the file does not hold them side by side.
std::span<const std::uint8_t> MessageBytes(std::span<const std::uint8_t> file,
                                           const SmfEvent& event,
                                           std::vector<std::uint8_t>* scratch);

}  // namespace quillplay::sequencing
