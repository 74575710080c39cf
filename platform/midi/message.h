// How a message handed to an output is delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillplay::midi {

// The largest piece of a SysEx delivered at once: small beside the kernel's 4096-byte raw MIDI
// output buffer, so that a paced stream never overruns it.
constexpr std::size_t kSysExPieceBytes = 256;

// A SysEx packet as a Standard MIDI File holds it: F0 and its data, or the data of an F7 packet
// (continuation bytes, an F7 alone, or an escape that starts with a data byte).
constexpr bool IsSysExPacket(std::span<const std::uint8_t> message) {
  if (message.empty()) {
    return false;
  }
  const std::uint8_t first = message.front();
  return first == 0xF0 || first == 0xF7 || first < 0x80;
}

// A note-off, or a note-on of velocity 0, which stands for one.
constexpr bool IsNoteOff(std::uint8_t status, std::uint8_t velocity) {
  const unsigned kind = status & 0xF0U;
  return kind == 0x80 || (kind == 0x90 && velocity == 0);
}

// A note-on that sounds: one of velocity 0 stands for a note-off.
constexpr bool IsNoteOn(std::uint8_t status, std::uint8_t velocity) {
  return (status & 0xF0U) == 0x90 && velocity != 0;
}

// Every key of every channel, as NoteKey numbers them.
constexpr std::size_t kNoteKeys = std::size_t{16} * 128;
constexpr std::size_t NoteKey(std::uint8_t status, std::uint8_t key) {
  return (std::size_t{status & 0x0FU} * 128) + (key & 0x7FU);
}

}  // namespace quillplay::midi
