// The pedals and pitch bends a song has left away from rest, by channel, so that an early stop can
// put them back: released notes would otherwise go on sounding under a pedal still held down.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "clock/clock.h"
#include "midi/output.h"

namespace quillplay::sequencing {

class HeldControls {
 public:
  // A message handed over for `due`.
  void Track(std::span<const std::uint8_t> message, runtime::Nanos due);
  // A value of 0 for every pedal left pressed, and the centre for every bend left off it, on its
  // channel only, sent at once; the state is then at rest. A stop at `now` withdraws what an
  // output that schedules (`lookahead` > 0) holds for later, note-offs excepted, which go at once
  // before these: a pedal or bend changed then is put back whatever its last value.
  void SendReleases(midi::Output* output, runtime::Nanos now, runtime::Nanos lookahead);

 private:
  static constexpr std::uint16_t kBendCentre = 0x2000;
  // Before any change: earlier than any time, so that a control the song never touched is never
  // taken for one changed just before a stop (a clock may start at 0).
  static constexpr runtime::Nanos kUnchanged = std::numeric_limits<runtime::Nanos>::min();
  struct Control {
    std::uint16_t value = 0;
    runtime::Nanos due = kUnchanged;
  };
  struct Channel {
    std::array<Control, 4> pedals{};  // by kPedals
    Control bend{kBendCentre, kUnchanged};
  };
  std::array<Channel, 16> channels_{};
};

}  // namespace quillplay::sequencing
