// One message of a Standard MIDI File, as the reader keeps it.
#pragma once

#include <cstdint>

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

}  // namespace quillplay::sequencing
