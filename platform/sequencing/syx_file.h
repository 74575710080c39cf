// Raw SysEx files (.syx): System Exclusive messages, F0 ... F7, one after another, as most dumps
// and firmware come. They are played as a Standard MIDI File made from them, one message after
// another at the pace of the SysEx speed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "sequencing/smf_reader.h"

namespace quillplay::sequencing {

struct SyxMessage {
  std::size_t offset = 0;  // of its F0
  std::size_t size = 0;    // F0 to F7, both counted
};

// Whether the path names a raw SysEx file: it ends in ".syx", in any case.
bool IsSyxPath(std::string_view path);

// The messages of a raw SysEx file. Refused, with kAudioToolboxErr_InvalidFile and one line
// "quillplay: NAME: REASON at offset 0x...", when it does not begin with F0, holds a status byte
// inside a message or between two, or ends inside one.
OSStatus ReadSyx(std::span<const std::uint8_t> bytes, std::string_view name,
                 std::vector<SyxMessage>* out);

// A Standard MIDI File that sends the messages in order, each due when the one before is through
// at `bytesPerSecond` and `gapMs` more have passed; its track ends when the last is through.
std::vector<std::uint8_t> SyxAsSmf(std::span<const std::uint8_t> bytes,
                                   const std::vector<SyxMessage>& messages,
                                   std::int64_t bytesPerSecond, std::int64_t gapMs);

// A raw SysEx file's bytes and its messages.
struct SyxFile {
  FileBytes data;
  std::size_t size = 0;
  std::vector<SyxMessage> messages;

  [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {data.data(), size}; }
};

// Reads the raw SysEx file at `path` (named `name` in diagnostics): the refusals of ReadSmfFile
// and of ReadSyx.
OSStatus ReadSyxFile(const char* path, std::string_view name, SyxFile* out);

// Fills *out with the made Standard MIDI File `smf`, read as a song.
OSStatus ReadMadeSong(std::span<const std::uint8_t> smf, std::string_view name, SmfFile* out);

// Fills *out with the Standard MIDI File SyxAsSmf makes of `syx`, read as a song.
OSStatus SyxAsSong(const SyxFile& syx, std::string_view name, std::int64_t bytesPerSecond,
                   std::int64_t gapMs, SmfFile* out);

}  // namespace quillplay::sequencing
