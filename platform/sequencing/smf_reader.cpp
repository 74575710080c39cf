/*
 * Checks a Standard MIDI File and indexes its messages in one pass, without copying their bytes.
 * ReadSmfFile loads the bytes into the caller's SmfFile and hands them to ReadSmf, which runs a
 * Walk over them: an optional RIFF wrapper, the header, then one chunk per declared track. The
 * walk appends to the caller's Smf and, at the first error, records a Refusal that travels up as a
 * plain false; the partial result is then cleared and one line is reported. Events hold offsets
 * only, so MessageBytes must later be given the same bytes that were read.
 */
#include "sequencing/smf_reader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/report.h"
#include "common/whole_file.h"
#include "platform/sequencing.h"
#include "sequencing/byte_cursor.h"

namespace quillplay::sequencing {
namespace {

// Why the walk stopped, and the place in the file that the report names.
struct Refusal {
  std::size_t offset = 0;
  std::string reason;
};

std::string Hex(unsigned value) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

std::string ChunkName(FourCharCode id) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((id >> shift) & 0xFFU);
    name += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return "'" + name + "'";
}

// Without an offset the line ends after the reason, for failures that belong to no place in the
// file.
void Report(std::string_view name, const std::string& reason, std::optional<std::size_t> offset) {
  std::string text(name);
  text.append(": ").append(reason);
  if (offset) {
    char at[32];
    (void)std::snprintf(at, sizeof at, " at offset 0x%zx", *offset);
    text += at;
  }
  common::Report(text);
}

// Data bytes after a channel status byte.
int ChannelDataCount(std::uint8_t status) {
  // Dropping the channel nibble leaves the kind: 0xC5 becomes 0xC0, which has one data byte, while
  // 0x93 becomes 0x90, which has two. Meant for 0x80 to 0xEF only.
  const unsigned kind = status & 0xF0U;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Data bytes after a system status byte that may stand in a track, or -1 for one with no defined
// length.
int SystemDataCount(std::uint8_t status) {
  // F0, F7 and FF carry a length in the file, and Track handles them before it gets here. F4, F5,
  // F9 and FD fall to the default.
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
      return 0;
    default:
      return -1;
  }
}

// An event's tick is kept in 56 bits. Every event takes at least two bytes and adds at most a
// 28-bit delta, so no file under the size limit can reach past them, even laid end to end.
constexpr std::uint64_t kTickLimit = std::uint64_t{1} << 56;
// With the limit at 2^28 bytes this is 2^27 events of less than 2^28 ticks each, below 2^55.
// Raising the file size limit has to keep this true.
static_assert(std::uint64_t{kMaxSmfFileSize} / 2 * 0x0FFFFFFFU < kTickLimit);

constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaSetTempo = 0x51;

// One walk over the file, which checks it and keeps its events as it goes: memory follows the
// events found, never a claimed length.
class Walk {
 public:
  Walk(std::span<const std::uint8_t> file, Smf* smf) : file_(file), smf_(smf) {}

  [[nodiscard]] const std::optional<Refusal>& refusal() const { return refusal_; }

  // On false, refusal() holds the reason. A header that declares 0 tracks succeeds with an empty
  // track list.
  bool File() {
    std::size_t begin = 0;
    std::size_t end = file_.size();
    if (!FindRiffData(&begin, &end)) {
      return false;
    }
    ByteCursor cursor(file_, begin, end);
    std::uint16_t track_count = 0;
    if (!Header(&cursor, &track_count)) {
      return false;
    }
    for (unsigned index = 0; index < track_count; ++index) {
      if (!NextTrack(&cursor, index, track_count)) {
        return false;
      }
    }
    return true;  // whatever follows the last declared track is not ours to read
  }

 private:
  // Returns false so that a caller can record the refusal and leave in one statement.
  bool Fail(std::size_t offset, std::string reason) {
    refusal_ = Refusal{offset, std::move(reason)};
    return false;
  }

  // A RIFF-wrapped file holds the Standard MIDI File in its "data" chunk; any other file is one.
  bool FindRiffData(std::size_t* begin, std::size_t* end) {
    ByteCursor cursor(file_, 0, file_.size());
    std::uint32_t id = 0;
    // Leaves *begin and *end at the whole file. A file too short for an id also passes here, and
    // Header then refuses it.
    if (!cursor.U32BigEndian(&id) || id != FourCC("RIFF")) {
      return true;
    }
    std::uint32_t riff_size = 0;
    std::uint32_t form = 0;
    // RIFF lengths are little-endian, unlike those of the MIDI chunks inside. The overall size is
    // read only to get past it; the chunk lengths below decide the bounds.
    if (!cursor.U32LittleEndian(&riff_size) || !cursor.U32BigEndian(&form)) {
      return Fail(cursor.Offset(), "RIFF header cut short");
    }
    if (form != FourCC("RMID")) {
      return Fail(8, "RIFF form " + ChunkName(form) + " is not 'RMID'");
    }
    // Eight bytes hold an id and a length, so the two reads below cannot run out and their results
    // are not checked.
    while (cursor.Remaining() >= 8) {
      const std::size_t chunk_start = cursor.Offset();
      std::uint32_t length = 0;
      cursor.U32BigEndian(&id);
      cursor.U32LittleEndian(&length);
      if (id == FourCC("data")) {
        // Checked here because *end bounds the cursor that reads the rest of the file.
        if (length > cursor.Remaining()) {
          return Fail(chunk_start, "RIFF 'data' chunk cut short");
        }
        *begin = cursor.Offset();
        *end = *begin + length;
        return true;
      }
      // RIFF chunks are padded to an even size: one of 5 bytes takes up 6. Widening before the
      // addition keeps a length of 0xFFFFFFFF from wrapping to 0.
      if (!cursor.Skip(std::size_t{length} + (length & 1U))) {
        break;
      }
    }
    return Fail(12, "no 'data' chunk in RIFF file");
  }

  bool Header(ByteCursor* cursor, std::uint16_t* track_count) {
    const std::size_t start = cursor->Offset();
    std::uint32_t id = 0;
    std::uint32_t length = 0;
    if (!cursor->U32BigEndian(&id) || id != FourCC("MThd")) {
      return Fail(start, "no MThd header chunk");
    }
    if (!cursor->U32BigEndian(&length) || length > cursor->Remaining()) {
      return Fail(start, "header chunk cut short");
    }
    // With this and the check above, the three 16-bit reads and the Skip stay inside the chunk. A
    // header longer than 6 bytes is accepted and its extra bytes are passed over.
    if (length < 6) {
      return Fail(start, "header chunk of " + std::to_string(length) + " bytes, 6 needed");
    }
    std::uint16_t format = 0;
    std::uint16_t division = 0;
    cursor->U16BigEndian(&format);
    cursor->U16BigEndian(track_count);
    cursor->U16BigEndian(&division);
    cursor->Skip(length - 6);
    if (format > 2) {
      // The format field follows the 4-byte id and the 4-byte length; the division, refused below
      // at start + 12, comes after the format and the track count.
      return Fail(start + 8, "unknown format " + std::to_string(format));
    }
    smf_->format = format;
    if ((division & 0x8000U) != 0) {
      // SMPTE: minus the frames per second (29 meaning 29.97), then ticks per frame.
      const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
      const unsigned ticks_per_frame = division & 0xFFU;
      if (ticks_per_frame == 0) {
        return Fail(start + 12, "SMPTE division with 0 ticks per frame");
      }
      const double frames_per_second = frames == 29 ? 30000.0 / 1001.0 : frames;
      smf_->smpte = true;
      // Half a second stands for a beat: 0xE728 means 25 frames of 40 ticks, 1000 ticks a second,
      // so 500 per beat.
      smf_->ticksPerBeat = frames_per_second * ticks_per_frame / 2.0;
    } else {
      if (division == 0) {
        return Fail(start + 12, "division of 0 ticks per quarter note");
      }
      smf_->ticksPerBeat = division;
    }
    // A chunk header alone takes 8 bytes, so a tiny file that claims 65535 tracks reserves only as
    // many as could fit in it.
    smf_->tracks.reserve(std::min<std::size_t>(*track_count, cursor->Remaining() / 8));
    return true;
  }

  // Finds the next track chunk, skipping chunks of other kinds, and reads it.
  bool NextTrack(ByteCursor* cursor, unsigned index, unsigned track_count) {
    for (;;) {
      const std::size_t chunk_start = cursor->Offset();
      if (cursor->Remaining() == 0) {
        return Fail(chunk_start, "file ends before track " + std::to_string(index + 1) + " of " +
                                     std::to_string(track_count));
      }
      std::uint32_t id = 0;
      std::uint32_t length = 0;
      if (!cursor->U32BigEndian(&id) || !cursor->U32BigEndian(&length)) {
        return Fail(chunk_start, "chunk header cut short");
      }
      // Once this passes, the Skip below and the cursor given to Track both stay inside the file.
      if (length > cursor->Remaining()) {
        return Fail(chunk_start, "chunk " + ChunkName(id) + " declares " + std::to_string(length) +
                                     " bytes but " + std::to_string(cursor->Remaining()) +
                                     " remain");
      }
      const std::size_t content = cursor->Offset();
      // The outer cursor moves past the whole chunk first, and Track gets a cursor of its own. The
      // next chunk is thus found by the declared length even when End of Track comes early.
      cursor->Skip(length);
      if (id == FourCC("MTrk")) {
        return Track(ByteCursor(file_, content, content + length));
      }
    }
  }

  bool CutShort(std::size_t event_start) {
    return Fail(event_start, "unexpected end of track chunk");
  }

  // Reads the data bytes of a channel or system message, which must all be below 0x80. Inlined, as
  // is Length, so that the cursor of the loop over events stays in registers.
  [[gnu::always_inline]] bool DataBytes(ByteCursor* cursor, int count, std::size_t event_start) {
    // ORs the bytes together and tests bit 7 once: 0x3C and 0x40 give 0x7C and pass, 0x3C and 0x90
    // give 0xBC and do not. A count of 0 passes even at the chunk's end. The cursor moves only on
    // success, so the failure path can read the same bytes again.
    if (cursor->Remaining() >= static_cast<std::size_t>(count)) {
      const std::uint8_t* data = file_.data() + cursor->Offset();
      unsigned high_bits = 0;
      for (int i = 0; i < count; ++i) {
        high_bits |= data[i];
      }
      if ((high_bits & 0x80U) == 0) {
        cursor->Skip(static_cast<std::size_t>(count));
        return true;
      }
    }
    return DataBytesFailure(cursor->Offset(), cursor->Offset() + cursor->Remaining(), count,
                            event_start);
  }

  // Finds what is wrong with the data bytes at [at, end) that DataBytes refused.
  [[gnu::noinline]] bool DataBytesFailure(std::size_t at, std::size_t end, int count,
                                          std::size_t event_start) {
    // Goes byte by byte to name the first fault. If 2 bytes are due and the single one left is
    // 0x90, the report is about the status byte, not the cut.
    ByteCursor cursor(file_, at, end);
    for (int i = 0; i < count; ++i) {
      at = cursor.Offset();
      std::uint8_t byte = 0;
      if (!cursor.U8(&byte)) {
        return CutShort(event_start);
      }
      if (byte >= 0x80) {
        return Fail(at, "status byte " + Hex(byte) + " where a data byte belongs");
      }
    }
    return true;
  }

  // A refusal names where the quantity begins, or, when the chunk ends inside it, the event.
  [[gnu::always_inline]] bool Vlq(ByteCursor* cursor, std::uint32_t* value,
                                  std::size_t event_start) {
    const std::size_t at = cursor->Offset();
    const VlqResult result = cursor->Vlq(value);
    if (result == VlqResult::kOk) [[likely]] {
      return true;
    }
    return result == VlqResult::kCutShort
               ? CutShort(event_start)
               : Fail(at, "variable-length quantity longer than 4 bytes");
  }

  [[gnu::always_inline]] bool Length(ByteCursor* cursor, std::uint32_t* length,
                                     std::size_t event_start) {
    if (!Vlq(cursor, length, event_start)) {
      return false;
    }
    // Checking the length against the chunk here lets callers skip, index and store those bytes
    // without a further check.
    if (*length > cursor->Remaining()) {
      return CutShort(event_start);
    }
    return true;
  }

  // The one place that appends events, so eventCount_ stays equal to the size of smf_->events. The
  // mask drops no set bit because ticks stay under kTickLimit, and offsets and lengths fit 32 bits
  // because of the file size limit.
  void Add(std::uint64_t tick, std::uint8_t prefix, std::size_t offset, std::size_t length) {
    ++eventCount_;
    smf_->messageBytes += length + (prefix != 0 ? 1 : 0);
    smf_->events.push_back(SmfEvent{tick & (kTickLimit - 1), prefix,
                                    static_cast<std::uint32_t>(offset),
                                    static_cast<std::uint32_t>(length)});
  }

  bool Track(ByteCursor cursor) {
    SmfTrack track;
    // Tracks are read one after another, so a track's events form one unbroken run starting here.
    track.firstEvent = static_cast<std::uint32_t>(eventCount_);
    // Format 2 sequences play one after another.
    std::uint64_t tick =
        (smf_->format == 2 && !smf_->tracks.empty()) ? smf_->tracks.back().endTick : 0;
    // A chunk without events ends where it starts.
    track.endTick = tick;
    // Zero means none yet. Each track starts afresh, but meta, SysEx and system events leave the
    // value alone, so a channel message after one of them can still rely on it.
    std::uint8_t running_status = 0;  // set only by channel messages
    while (cursor.Remaining() > 0) {
      const std::size_t event_start = cursor.Offset();
      std::uint32_t delta = 0;
      if (!Vlq(&cursor, &delta, event_start)) {
        return false;
      }
      tick += delta;
      const std::size_t status_at = cursor.Offset();
      std::uint8_t status = 0;
      if (!cursor.U8(&status)) {
        return CutShort(event_start);
      }
      bool end_of_track = false;
      if (status < 0x80) {
        if (running_status == 0) {
          return Fail(status_at, "data byte " + Hex(status) + " with no running status");
        }
        // The byte just read is already the first data byte, so one fewer is left to check.
        if (!DataBytes(&cursor, ChannelDataCount(running_status) - 1, event_start)) {
          return false;
        }
        // After an earlier 0x90, the bytes 3C 40 are stored as prefix 0x90 with offset at the 3C
        // and length 2, and go out as 90 3C 40.
        Add(tick, running_status, status_at, cursor.Offset() - status_at);
      } else if (status < 0xF0) {
        running_status = status;
        if (!DataBytes(&cursor, ChannelDataCount(status), event_start)) {
          return false;
        }
        // The status byte stands right before its data in the file, so no prefix is needed.
        Add(tick, 0, status_at, cursor.Offset() - status_at);
      } else if (status == kMeta) {
        // Meta events are not messages to send, so none is added; only a tempo or the end of the
        // track has an effect.
        std::uint8_t type = 0;
        std::uint32_t length = 0;
        if (!cursor.U8(&type)) {
          return CutShort(event_start);
        }
        if (!Length(&cursor, &length, event_start)) {
          return false;
        }
        const std::size_t data = cursor.Offset();
        cursor.Skip(length);
        // The length test also guards the three reads below; a tempo event of another size is
        // passed over. The bytes 07 A1 20 give 500000 microseconds per quarter note.
        if (type == kMetaSetTempo && length == 3 && !smf_->smpte) {
          const std::uint32_t tempo = (std::uint32_t{file_[data]} << 16) |
                                      (std::uint32_t{file_[data + 1]} << 8) | file_[data + 2];
          smf_->tempoChanges.push_back(TempoChange{tick, tempo});
        }
        end_of_track = type == kMetaEndOfTrack;
      } else if (status == 0xF0 || status == 0xF7) {
        std::uint32_t length = 0;
        if (!Length(&cursor, &length, event_start)) {
          return false;
        }
        const std::size_t data = cursor.Offset();
        cursor.Skip(length);
        // F0 goes out before its data; an F7 packet's data goes out as it stands.
        if (status == 0xF0) {
          // The file puts the length between the F0 and its data, so the two are not adjacent and
          // the F0 has to travel as the prefix.
          Add(tick, 0xF0, data, length);
        } else if (length > 0) {
          Add(tick, 0, data, length);
        }
      } else {
        const int count = SystemDataCount(status);
        if (count < 0) {
          return Fail(status_at, "undefined status byte " + Hex(status));
        }
        if (!DataBytes(&cursor, count, event_start)) {
          return false;
        }
        Add(tick, 0, status_at, cursor.Offset() - status_at);
      }
      // Updated for unsent events too, so silence before End of Track counts: a last note at tick
      // 960 and an End of Track 480 ticks later give 1440.
      track.endTick = tick;
      if (end_of_track) {
        break;  // anything after End of Track in the chunk is ignored
      }
    }
    track.eventCount = static_cast<std::uint32_t>(eventCount_ - track.firstEvent);
    smf_->tracks.push_back(track);
    return true;
  }

  // A view only: the bytes must outlive the walk, and the offsets stored in *smf_ count from its
  // start.
  std::span<const std::uint8_t> file_;
  Smf* smf_;
  std::size_t eventCount_ = 0;
  std::optional<Refusal> refusal_;
};

// Allocation failures leave as exceptions for ReadSmf to turn into a status. Empty input is
// refused in Header as having no MThd chunk.
OSStatus ReadSmfOrThrow(std::span<const std::uint8_t> bytes, std::string_view name, Smf* out) {
  *out = Smf{};
  if (bytes.size() > kMaxSmfFileSize) {
    Report(name, "file of " + std::to_string(bytes.size()) + " bytes is over the limit of 256 MiB",
           kMaxSmfFileSize);
    return memFullErr;
  }
  Walk walk(bytes, out);
  if (!walk.File()) {
    *out = Smf{};
    Report(name, walk.refusal()->reason, walk.refusal()->offset);
    return kAudioToolboxErr_InvalidFile;
  }
  return noErr;
}

}  // namespace

std::span<const std::uint8_t> MessageBytes(std::span<const std::uint8_t> file,
                                           const SmfEvent& event,
                                           std::vector<std::uint8_t>* scratch) {
  // The event must come from these same bytes, since subspan does not check its range.
  const auto data = file.subspan(event.offset, event.length);
  if (event.prefix == 0) {
    return data;
  }
  scratch->clear();
  scratch->push_back(static_cast<std::uint8_t>(event.prefix));
  scratch->insert(scratch->end(), data.begin(), data.end());
  // This view lasts only until *scratch is next changed, whereas one returned without a prefix
  // lasts as long as the file's bytes.
  return *scratch;
}

OSStatus ReadSmf(std::span<const std::uint8_t> bytes, std::string_view name, Smf* out) {
  try {
    return ReadSmfOrThrow(bytes, name, out);
  } catch (const std::bad_alloc&) {
    *out = Smf{};
    Report(name, "out of memory", std::nullopt);
    return memFullErr;
  }
}

OSStatus ReadSmfFile(const char* path, std::string_view name, SmfFile* out) {
  // The callback makes the buffer once the size is known, and *out owns it from then on. If
  // reading fails, the function returns before the parser runs and leaves out->smf as it was.
  const auto refusal = common::ReadWholeFile(
      path, kMaxSmfFileSize,
      [&](std::size_t size) {
        out->data = FileBytes(size);
        return out->data.data();
      },
      &out->size);
  if (refusal) {
    Report(name, refusal->reason, std::nullopt);
    return refusal->status;
  }
  return ReadSmf(out->Bytes(), name, &out->smf);
}

}  // namespace quillplay::sequencing
