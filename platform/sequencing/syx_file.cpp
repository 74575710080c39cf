/*
 * Turns raw SysEx files into songs by way of a Standard MIDI File built in memory. ReadSyxFile
 * loads the bytes and ReadSyx splits them into messages, refusing the whole file at the first byte
 * out of place. SyxAsSong then has SyxAsSmf lay the messages out in time, and ReadMadeSong passes
 * the result through the ordinary reader. SyxAsSmf relies on the bounds that ReadSyx found, so its
 * messages and bytes must belong together.
 */
#include "sequencing/syx_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/report.h"
#include "common/whole_file.h"
#include "platform/sequencing.h"
#include "sequencing/smf_writer.h"

namespace quillplay::sequencing {
namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

// At 120 beats a minute and 500 ticks a beat, a tick is a millisecond.
constexpr std::uint16_t kTicksPerBeat = 500;
constexpr std::uint32_t kMicrosecondsPerBeat = 500'000;

OSStatus Refuse(std::string_view name, const std::string& reason, std::size_t offset) {
  char at[32];
  (void)std::snprintf(at, sizeof at, " at offset 0x%zx", offset);
  common::Report(std::string(name) + ": " + reason + at);
  return kAudioToolboxErr_InvalidFile;
}

// Milliseconds, rounded up, that `bytes` take at `bytesPerSecond`.
std::uint64_t TransferMs(std::size_t bytes, std::int64_t bytesPerSecond) {
  // A speed of zero or less counts as 1 byte per second, which keeps the division below defined.
  const auto speed = static_cast<std::uint64_t>(std::max<std::int64_t>(bytesPerSecond, 1));
  // Adding speed - 1 rounds up: 10 bytes at 3125 per second take 3.2 ms and give 4.
  return ((bytes * 1000ULL) + speed - 1) / speed;
}

}  // namespace

bool IsSyxPath(std::string_view path) {
  constexpr std::string_view kSuffix = ".syx";
  if (path.size() < kSuffix.size()) {
    return false;
  }
  const std::string_view tail = path.substr(path.size() - kSuffix.size());
  // Only the path's side is lowered, as the suffix already is, so "SONG.SYX" matches. The cast is
  // needed because tolower is undefined for negative char values other than EOF.
  return std::ranges::equal(tail, kSuffix, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

OSStatus ReadSyx(std::span<const std::uint8_t> bytes, std::string_view name,
                 std::vector<SyxMessage>* out) {
  out->clear();
  if (bytes.empty()) {
    return Refuse(name, "empty: a SysEx file begins with F0", 0);
  }
  // Empty between messages, where only an F0 may follow.
  std::optional<std::size_t> open;  // the F0 of the message being read
  for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
    const std::uint8_t byte = bytes[offset];
    if (!open) {
      if (byte != kSysExStart) {
        char found[96];
        if (offset == 0) {
          (void)std::snprintf(found, sizeof found,
                              "not a SysEx file: it begins with 0x%02x, not F0", byte);
        } else {
          (void)std::snprintf(found, sizeof found, "0x%02x between SysEx messages, not F0", byte);
        }
        out->clear();
        return Refuse(name, found, offset);
      }
      open = offset;
    } else if (byte == kSysExEnd) {
      // The size counts both the F0 and the F7: from offset 0 to an F7 at 5 it is 6. It is thus at
      // least 2, which SyxAsSmf needs when it subtracts the F0.
      out->push_back({.offset = *open, .size = offset - *open + 1});
      open.reset();
    } else if (byte >= 0x80) {
      char found[128];
      (void)std::snprintf(found, sizeof found,
                          "status byte 0x%02x inside a SysEx message (begun at 0x%zx)", byte,
                          *open);
      out->clear();
      return Refuse(name, found, offset);
    }
  }
  if (open) {
    const std::size_t begun = *open;
    // Messages completed earlier are dropped as well, so a refused file leaves no partial list.
    out->clear();
    char found[128];
    (void)std::snprintf(found, sizeof found, "ends inside a SysEx message (begun at 0x%zx)", begun);
    return Refuse(name, found, bytes.size());
  }
  return noErr;
}

std::vector<std::uint8_t> SyxAsSmf(std::span<const std::uint8_t> bytes,
                                   const std::vector<SyxMessage>& messages,
                                   std::int64_t bytesPerSecond, std::int64_t gapMs) {
  std::vector<std::uint8_t> track = TrackWithTempo(kMicrosecondsPerBeat);
  std::uint64_t due = 0;
  std::uint64_t last = 0;
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const SyxMessage& message = messages[index];
    if (index > 0) {
      // A message waits for the one before it to be sent, plus the gap. With 100-byte messages at
      // 1000 bytes per second and a gap of 20, the second is due at 120 ms.
      due +=
          TransferMs(messages[index - 1].size, bytesPerSecond) + static_cast<std::uint64_t>(gapMs);
    }
    // Events store the distance from the one before, while `due` counts from the start.
    AppendVlq(track, due - last);
    last = due;
    track.push_back(kSysExStart);
    // The message F0 01 02 F7 is written as F0 03 01 02 F7.
    AppendVlq(track, message.size - 1);  // what follows the F0, its F7 included
    const auto body = bytes.subspan(message.offset + 1, message.size - 1);
    track.insert(track.end(), body.begin(), body.end());
  }
  // End of Track waits until the last message has had time to go out, with no gap after it: 220 ms
  // in the example above.
  const std::uint64_t end =
      messages.empty() ? 0 : due + TransferMs(messages.back().size, bytesPerSecond);
  return SingleTrackSmf(std::move(track), end - last, kTicksPerBeat);
}

OSStatus ReadSyxFile(const char* path, std::string_view name, SyxFile* out) {
  const auto refusal = common::ReadWholeFile(
      path, kMaxSmfFileSize,
      [&](std::size_t capacity) {
        out->data = FileBytes(capacity);
        return out->data.data();
      },
      &out->size);
  if (refusal) {
    common::Report(std::string(name) + ": " + refusal->reason);
    return refusal->status;
  }
  return ReadSyx(out->Bytes(), name, &out->messages);
}

OSStatus SyxAsSong(const SyxFile& syx, std::string_view name, std::int64_t bytesPerSecond,
                   std::int64_t gapMs, SmfFile* out) {
  // The temporary vector lives until ReadMadeSong returns, which is long enough because the bytes
  // are copied there.
  return ReadMadeSong(SyxAsSmf(syx.Bytes(), syx.messages, bytesPerSecond, gapMs), name, out);
}

OSStatus ReadMadeSong(std::span<const std::uint8_t> smf, std::string_view name, SmfFile* out) {
  // The song needs its own copy, since the events in out->smf are offsets into out->data.
  out->data = FileBytes(smf.size());
  std::memcpy(out->data.data(), smf.data(), smf.size());
  out->size = smf.size();
  return ReadSmf(out->Bytes(), name, &out->smf);
}

}  // namespace quillplay::sequencing
