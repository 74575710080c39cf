// Writing a Standard MIDI File of one track, for the songs made of other files (raw SysEx, a list
// of files) that the player then reads as it reads any.
#pragma once

#include <cstdint>
#include <vector>

namespace quillplay::sequencing {

inline void AppendVlq(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::uint8_t digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<std::uint8_t>(value & 0x7FU);
    value >>= 7U;
  } while (value != 0);
  while (count-- > 0) {
    out.push_back(static_cast<std::uint8_t>(digits[count] | (count > 0 ? 0x80U : 0U)));
  }
}

inline void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> static_cast<unsigned>(shift)));
  }
}

// A track's first event: the tempo, at its start.
inline std::vector<std::uint8_t> TrackWithTempo(std::uint32_t microsecondsPerBeat) {
  std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03};
  AppendBigEndian(track, microsecondsPerBeat, 3);
  return track;
}

// A format 0 file of `track`, whose events must be followed here by its End of Track, `delta`
// ticks after its last.
inline std::vector<std::uint8_t> SingleTrackSmf(std::vector<std::uint8_t> track,
                                                std::uint64_t delta, std::uint16_t ticksPerBeat) {
  AppendVlq(track, delta);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  AppendBigEndian(smf, ticksPerBeat, 2);
  smf.insert(smf.end(), {'M', 'T', 'r', 'k'});
  AppendBigEndian(smf, track.size(), 4);
  smf.insert(smf.end(), track.begin(), track.end());
  return smf;
}

}  // namespace quillplay::sequencing
