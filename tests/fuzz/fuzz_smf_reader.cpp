// Feeds arbitrary bytes to the Standard MIDI File reader. Besides the sanitizers' findings, it
// checks what the rest of the system relies on: a refusal leaves nothing behind, and an accepted
// file's events lie inside the file, in tick order within each track, with a usable time base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sequencing/smf_reader.h"

namespace {

using quillplay::sequencing::MessageBytes;
using quillplay::sequencing::MessageSize;
using quillplay::sequencing::ReadSmf;
using quillplay::sequencing::Smf;

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void CheckAccepted(std::span<const std::uint8_t> file, const Smf& smf) {
  Require(smf.ticks_per_beat > 0);
  std::size_t next_event = 0;
  std::vector<std::uint8_t> scratch;
  for (const auto& track : smf.tracks) {
    Require(track.first_event == next_event);
    Require(track.event_count <= smf.events.size() - next_event);
    next_event += track.event_count;
    std::uint64_t last_tick = 0;
    for (std::size_t i = track.first_event; i < next_event; ++i) {
      const auto& event = smf.events[i];
      Require(event.offset <= file.size() && event.length <= file.size() - event.offset);
      Require(event.tick >= last_tick && event.tick <= track.end_tick);
      last_tick = event.tick;
      const auto bytes = MessageBytes(file, event, &scratch);
      Require(bytes.size() == MessageSize(event) && !bytes.empty());
    }
  }
  Require(next_event == smf.events.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  Smf smf;
  const OSStatus status = ReadSmf(file, "fuzz.mid", &smf);
  if (status == noErr) {
    CheckAccepted(file, smf);
  } else {
    Require(status < 0 && (status & 0xFF) != 0);
    Require(smf.tracks.empty() && smf.events.empty() && smf.tempo_changes.empty());
  }
  return 0;
}
