/*
 * Follows the pedals and pitch bend of each channel as messages are handed over, with the time
 * each value is due, and later sends what brings them back to rest. Since messages are handed over
 * early, the last value tracked may not have sounded yet, so the due time decides along with the
 * value.
 */
#include "sequencing/held_controls.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "midi/message.h"

namespace quillplay::sequencing {

namespace {

// Sustain, sostenuto, soft and hold 2: the controllers that keep a sound as it is while held.
constexpr std::array<std::uint8_t, 4> kPedals = {64, 66, 67, 69};
constexpr std::uint8_t kResetAllControllers = 121;

}  // namespace

void HeldControls::Track(std::span<const std::uint8_t> message, runtime::Nanos due) {
  // Pedal and bend messages have three bytes; this also guards the reads below.
  if (message.size() != 3) {
    return;
  }
  Channel& channel = channels_[message[0] & 0x0FU];
  switch (message[0] & 0xF0U) {
    case 0xB0: {
      if (message[1] == kResetAllControllers) {
        // The reset is recorded as a change with its own due time, since until then the old values
        // may still hold.
        for (Control& pedal : channel.pedals) {
          pedal = {0, due};
        }
        channel.bend = {kBendCentre, due};
        return;
      }
      const auto* pedal = std::find(kPedals.begin(), kPedals.end(), message[1]);
      if (pedal != kPedals.end()) {
        // The position in kPedals is the index here, and SendReleases relies on the same pairing.
        channel.pedals[static_cast<std::size_t>(std::distance(kPedals.begin(), pedal))] = {
            message[2], due};
      }
      return;
    }
    case 0xE0:
      // Fourteen bits, low seven first: the data bytes 0x00 0x40 give 64 * 128 = 8192.
      channel.bend = {static_cast<std::uint16_t>((message[2] & 0x7FU) << 7U | (message[1] & 0x7FU)),
                      due};
      return;
    default:
      return;
  }
}

void HeldControls::SendReleases(midi::Output* output, runtime::Nanos now,
                                runtime::Nanos lookahead) {
  // With now at 1000 and a lookahead of 200, a pedal-up due at 900 is not relied on and a release
  // is sent, while one due at 800 is settled and needs none.
  const runtime::Nanos settled = now - lookahead;
  const auto away = [settled](const Control& control, std::uint16_t rest) {
    return control.value != rest || control.due > settled;
  };
  for (unsigned number = 0; number < channels_.size(); ++number) {
    Channel& channel = channels_[number];
    for (std::size_t pedal = 0; pedal < kPedals.size(); ++pedal) {
      // Any value but 0 holds part of the pedal on an instrument that reads half-pedalling.
      if (away(channel.pedals[pedal], 0)) {
        const std::array<std::uint8_t, 3> release = {static_cast<std::uint8_t>(0xB0U | number),
                                                     kPedals[pedal], 0};
        output->Send(release);
      }
    }
    if (away(channel.bend, kBendCentre)) {
      const std::array<std::uint8_t, 3> centre = {static_cast<std::uint8_t>(0xE0U | number), 0x00,
                                                  0x40};
      output->Send(centre);
    }
    // Forgets the channel, so that a later call does not release the same values again.
    channel = Channel{};
  }
}

}  // namespace quillplay::sequencing
