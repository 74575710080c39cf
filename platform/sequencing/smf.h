// A Standard MIDI File as read: its tracks' messages, kept as offsets into the file's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sequencing/event_list.h"
#include "sequencing/smf_event.h"

namespace quillplay::sequencing {

struct SmfTrack {
  std::uint32_t firstEvent = 0;  // index into Smf::events
  std::uint32_t eventCount = 0;
  std::uint64_t endTick = 0;  // its End of Track, or its last event where it has none
};

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t microsecondsPerQuarter = 0;
};

struct Smf {
  std::uint16_t format = 0;
  double ticksPerBeat = 0;  // SMPTE division: ticks per half second (120 beats per minute)
  bool smpte = false;       // time runs in seconds; tempo changes are not collected
  std::vector<SmfTrack> tracks;
  EventList events;                       // track by track, each in file order
  std::size_t messageBytes = 0;           // sent by all the events together
  std::vector<TempoChange> tempoChanges;  // track by track, each in file order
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
