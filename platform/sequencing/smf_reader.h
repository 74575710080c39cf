// Reading Standard MIDI Files (and RIFF-wrapped ones) from bytes in memory or from a file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/types.h"
#include "sequencing/file_bytes.h"
#include "sequencing/smf.h"

namespace quillplay::sequencing {

// Files larger than this are refused before anything is read.
constexpr std::size_t kMaxSmfFileSize = std::size_t{256} << 20;

// Reads bytes as a Standard MIDI File. On success fills *out, whose offsets refer to bytes. A file
// that is refused gives kAudioToolboxErr_InvalidFile and one line on standard error, "quillplay:
// NAME: REASON at offset 0x...", and leaves *out empty.
OSStatus ReadSmf(std::span<const std::uint8_t> bytes, std::string_view name, Smf* out);

// A file's bytes with what was read from them.
struct SmfFile {
  FileBytes data;
  std::size_t size = 0;
  Smf smf;

  [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {data.data(), size}; }
};

// Reads the file at path (named `name` in diagnostics): fnfErr, permErr, ioErr or memFullErr (over
// kMaxSmfFileSize) with a diagnostic line, or the result of ReadSmf.
OSStatus ReadSmfFile(const char* path, std::string_view name, SmfFile* out);

}  // namespace quillplay::sequencing
