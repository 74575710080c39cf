// Standard MIDI Files written as bytes in code, for the C++ tests (the Python ones: smfwrite.py).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quillplay::test_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Chunk(const char (&id)[5], const Bytes& content) {
  Bytes chunk(id, id + 4);
  const auto size = static_cast<std::uint32_t>(content.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    chunk.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  chunk.insert(chunk.end(), content.begin(), content.end());
  return chunk;
}

inline Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  return Chunk("MThd",
               {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(tracks >> 8),
                static_cast<std::uint8_t>(tracks), static_cast<std::uint8_t>(division >> 8),
                static_cast<std::uint8_t>(division)});
}

// A file of the given format whose header declares as many tracks as are given.
inline Bytes SmfBytes(std::uint16_t format, std::uint16_t division,
                      std::initializer_list<Bytes> tracks) {
  Bytes file = Header(format, static_cast<std::uint16_t>(tracks.size()), division);
  for (const Bytes& track : tracks) {
    const Bytes chunk = Chunk("MTrk", track);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

}  // namespace quillplay::test_support
