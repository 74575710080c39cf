// Feeds arbitrary bytes to the Standard MIDI File reader. Besides the sanitizers' findings, it
// checks what the rest of the system relies on: a refusal leaves nothing behind, and an accepted
// file's events lie inside the file, in tick order within each track, with a usable time base and a
// play order that sends each of them once, in time.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sequencing/play_order.h"
#include "sequencing/smf_reader.h"
#include "sequencing/tempo_map.h"

namespace {

using quillplay::sequencing::MessageBytes;
using quillplay::sequencing::MessageSize;
using quillplay::sequencing::PlayOrder;
using quillplay::sequencing::ReadSmf;
using quillplay::sequencing::Smf;
using quillplay::sequencing::TempoMap;

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void CheckAccepted(std::span<const std::uint8_t> file, const Smf& smf) {
  Require(smf.ticksPerBeat > 0);
  std::size_t next_event = 0;
  std::vector<std::uint8_t> scratch;
  for (const auto& track : smf.tracks) {
    Require(track.firstEvent == next_event);
    Require(track.eventCount <= smf.events.size() - next_event);
    next_event += track.eventCount;
    std::uint64_t last_tick = 0;
    for (std::size_t i = track.firstEvent; i < next_event; ++i) {
      const auto& event = smf.events[i];
      Require(event.offset <= file.size() && event.length <= file.size() - event.offset);
      Require(event.tick >= last_tick && event.tick <= track.endTick);
      last_tick = event.tick;
      const auto bytes = MessageBytes(file, event, &scratch);
      Require(bytes.size() == MessageSize(event) && !bytes.empty());
    }
  }
  Require(next_event == smf.events.size());
}

// The player turns beats into seconds and back for every event and for its clock: both ways must
// give finite, rising times that agree.
void CheckTiming(std::span<const std::uint8_t> file, const Smf& smf) {
  const TempoMap tempo(smf);
  for (const auto& track : smf.tracks) {
    const double beat = static_cast<double>(track.endTick) / smf.ticksPerBeat;
    const double seconds = tempo.SecondsAtBeat(beat);
    Require(std::isfinite(seconds) && seconds >= 0);
    Require(std::fabs(tempo.BeatAtSeconds(seconds) - beat) <= 1e-6 * std::fmax(1.0, beat));
  }
  const auto order = PlayOrder(smf, file);
  Require(order.size() == smf.events.size());
  std::vector<bool> seen(order.size());
  std::uint64_t last_tick = 0;
  for (const auto index : order) {
    Require(index < seen.size() && !seen[index]);
    seen[index] = true;
    Require(smf.events[index].tick >= last_tick);
    last_tick = smf.events[index].tick;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  Smf smf;
  const OSStatus status = ReadSmf(file, "fuzz.mid", &smf);
  if (status == noErr) {
    CheckAccepted(file, smf);
    CheckTiming(file, smf);
  } else {
    Require(status < 0 && (status & 0xFF) != 0);
    Require(smf.tracks.empty() && smf.events.empty() && smf.tempoChanges.empty());
  }
  return 0;
}
