/*
 * Finds the single Mac OS Roman byte for a Unicode character. ASCII passes straight through; the
 * other 128 characters are listed in byte order, and a second table sorted by character is derived
 * from that list for the search. Both tables are constants, so lookups share no changing state and
 * need no lock.
 */
#include "system/mac_roman.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace quillplay::system {
namespace {

// Bytes 0x80 to 0xFF in order; 0xF0 is the vendor logo in the private use area.
constexpr std::array<char16_t, 128> kUpperHalf = {
    u'\u00C4', u'\u00C5', u'\u00C7', u'\u00C9', u'\u00D1', u'\u00D6', u'\u00DC', u'\u00E1',  // 0x80
    u'\u00E0', u'\u00E2', u'\u00E4', u'\u00E3', u'\u00E5', u'\u00E7', u'\u00E9', u'\u00E8',  // 0x88
    u'\u00EA', u'\u00EB', u'\u00ED', u'\u00EC', u'\u00EE', u'\u00EF', u'\u00F1', u'\u00F3',  // 0x90
    u'\u00F2', u'\u00F4', u'\u00F6', u'\u00F5', u'\u00FA', u'\u00F9', u'\u00FB', u'\u00FC',  // 0x98
    u'\u2020', u'\u00B0', u'\u00A2', u'\u00A3', u'\u00A7', u'\u2022', u'\u00B6', u'\u00DF',  // 0xA0
    u'\u00AE', u'\u00A9', u'\u2122', u'\u00B4', u'\u00A8', u'\u2260', u'\u00C6', u'\u00D8',  // 0xA8
    u'\u221E', u'\u00B1', u'\u2264', u'\u2265', u'\u00A5', u'\u00B5', u'\u2202', u'\u2211',  // 0xB0
    u'\u220F', u'\u03C0', u'\u222B', u'\u00AA', u'\u00BA', u'\u03A9', u'\u00E6', u'\u00F8',  // 0xB8
    u'\u00BF', u'\u00A1', u'\u00AC', u'\u221A', u'\u0192', u'\u2248', u'\u2206', u'\u00AB',  // 0xC0
    u'\u00BB', u'\u2026', u'\u00A0', u'\u00C0', u'\u00C3', u'\u00D5', u'\u0152', u'\u0153',  // 0xC8
    u'\u2013', u'\u2014', u'\u201C', u'\u201D', u'\u2018', u'\u2019', u'\u00F7', u'\u25CA',  // 0xD0
    u'\u00FF', u'\u0178', u'\u2044', u'\u20AC', u'\u2039', u'\u203A', u'\uFB01', u'\uFB02',  // 0xD8
    u'\u2021', u'\u00B7', u'\u201A', u'\u201E', u'\u2030', u'\u00C2', u'\u00CA', u'\u00C1',  // 0xE0
    u'\u00CB', u'\u00C8', u'\u00CD', u'\u00CE', u'\u00CF', u'\u00CC', u'\u00D3', u'\u00D4',  // 0xE8
    u'\uF8FF', u'\u00D2', u'\u00DA', u'\u00DB', u'\u00D9', u'\u0131', u'\u02C6', u'\u02DC',  // 0xF0
    u'\u00AF', u'\u02D8', u'\u02D9', u'\u02DA', u'\u00B8', u'\u02DD', u'\u02DB', u'\u02C7',  // 0xF8
};

using Entry = std::pair<char16_t, unsigned char>;

// The upper half sorted by character, for lookup by binary search.
constexpr std::array<Entry, 128> SortByCharacter() {
  std::array<Entry, 128> entries{};
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    // The index carries the byte: U+00C5 stands at index 1 and so is stored with 0x81. The byte
    // must be recorded before sorting destroys that order.
    entries[i] = {kUpperHalf[i], static_cast<unsigned char>(0x80 + i)};
  }
  // Pairs compare by character first, which is the order the binary search in ToMacRoman relies
  // on.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Being constexpr, the table is sorted at compile time and is ready even for code that runs during
// static initialisation.
constexpr std::array<Entry, 128> kByCharacter = SortByCharacter();

}  // namespace

std::optional<unsigned char> ToMacRoman(char32_t character) {
  if (character < 0x80) {
    return static_cast<unsigned char>(character);
  }
  // The narrowing below would drop the high bits: U+100C4 would turn into U+00C4 and wrongly be
  // given byte 0x80.
  if (character > 0xFFFF) {
    return std::nullopt;
  }
  const auto wanted = static_cast<char16_t>(character);
  const auto* found =
      std::lower_bound(kByCharacter.begin(), kByCharacter.end(), wanted,
                       [](const Entry& entry, char16_t value) { return entry.first < value; });
  // The search stops at the first entry not below the wanted character, which need not be equal:
  // U+0100 lands on U+0131 and is refused here.
  if (found == kByCharacter.end() || found->first != wanted) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace quillplay::system
