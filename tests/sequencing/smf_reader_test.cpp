/*
 * Feeds hand-built MIDI files, held as byte vectors, to ReadSmf and compares the outcome as text:
 * a message as its tick and hex bytes, a refusal as the exact line on standard error. Vectors that
 * should parse go through ReadOk, which fails the test on an error status or any diagnostic.
 * Messages then needs the very bytes that were parsed, because an event is turned back into its
 * message from them. Vectors that should be refused sit in one table walked by a single test. The
 * last two tests call ReadSmfFile on real paths instead, for the size limit, a missing file and
 * the storage behind SmfFile.
 */
#include "sequencing/smf_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sequencing.h"
#include "support/smf_bytes.h"

namespace quillplay::sequencing {
namespace {

using test_support::Bytes;
using test_support::Chunk;
using test_support::Concat;
using test_support::Header;
using test_support::kEndOfTrack;
using test_support::SmfBytes;

// Bytes are separated by single spaces, so {0x90, 0x3C} gives "90 3c" and an empty span gives an
// empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // Exactly the longest piece: a space, two digits and the terminating null.
    char digits[4];
    (void)std::snprintf(digits, sizeof digits, "%s%02x", text.empty() ? "" : " ", byte);
    text += digits;
  }
  return text;
}

// "TICK HEX" for every message, track by track in file order.
std::vector<std::string> Messages(const Bytes& file, const Smf& smf) {
  std::vector<std::string> lines;
  std::vector<std::uint8_t> scratch;
  for (const SmfEvent& event : smf.events) {
    // Each message becomes text at once, because scratch is handed to MessageBytes again for the
    // next event. An event under running status has no status byte beside its data in the file,
    // yet its line must show one.
    lines.push_back(std::to_string(event.tick) + " " + Hex(MessageBytes(file, event, &scratch)));
  }
  return lines;
}

// The checks are EXPECT because a fatal ASSERT cannot be used in a function that returns a value;
// after a failure the caller goes on with whatever smf holds. The capture ends before the checks,
// so a wrong status is reported together with the reader's own diagnostic.
Smf ReadOk(const Bytes& file) {
  Smf smf;
  ::testing::internal::CaptureStderr();
  const OSStatus status = ReadSmf(file, "t.mid", &smf);
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, noErr) << diagnostics;
  EXPECT_EQ(diagnostics, "");
  return smf;
}

// A row of the table below. The text in what labels a failure, and line leaves out the final
// newline, which the test adds.
struct Refusal {
  const char* what;
  Bytes file;
  const char* line;  // the whole diagnostic
};

// Offsets: the first track's content starts at 0x16.
const Refusal kRefusals[] = {
    {"empty file", {}, "quillplay: t.mid: no MThd header chunk at offset 0x0"},
    {"text, not MIDI",
     {'h', 'e', 'l', 'l', 'o'},
     "quillplay: t.mid: no MThd header chunk at offset 0x0"},
    {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0},
     "quillplay: t.mid: header chunk cut short at offset 0x0"},
    {"header too small", Chunk("MThd", {0, 0, 0, 1}),
     "quillplay: t.mid: header chunk of 4 bytes, 6 needed at offset 0x0"},
    {"unknown format", Concat({Header(3, 1, 96), Chunk("MTrk", kEndOfTrack)}),
     "quillplay: t.mid: unknown format 3 at offset 0x8"},
    {"division of zero", Concat({Header(0, 1, 0), Chunk("MTrk", kEndOfTrack)}),
     "quillplay: t.mid: division of 0 ticks per quarter note at offset 0xc"},
    {"declared track missing", Concat({Header(1, 2, 96), Chunk("MTrk", kEndOfTrack)}),
     "quillplay: t.mid: file ends before track 2 of 2 at offset 0x1a"},
    {"chunk header cut short", Concat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0}}),
     "quillplay: t.mid: chunk header cut short at offset 0xe"},
    {"chunk contents missing",
     Concat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 10, 0, 0xFF}}),
     "quillplay: t.mid: chunk 'MTrk' declares 10 bytes but 2 remain at offset 0xe"},
    {"unknown chunk cut short",
     Concat({Header(0, 1, 96), Bytes{'J', 'u', 'n', 'k', 0, 0, 1, 0, 0}}),
     "quillplay: t.mid: chunk 'Junk' declares 256 bytes but 1 remain at offset 0xe"},
    {"last event cut at chunk end", SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x60, 0x90, 0x3C}}),
     "quillplay: t.mid: unexpected end of track chunk at offset 0x1a"},
    {"delta cut at chunk end", SmfBytes(0, 96, {{0x00, 0xC0, 0x01, 0x81}}),
     "quillplay: t.mid: unexpected end of track chunk at offset 0x19"},
    {"SysEx longer than its chunk", SmfBytes(0, 96, {{0x00, 0xF0, 0x05, 0x7E, 0x7F}}),
     "quillplay: t.mid: unexpected end of track chunk at offset 0x16"},
    {"meta longer than its chunk", SmfBytes(0, 96, {{0x00, 0xFF, 0x01, 0x05, 0x41}}),
     "quillplay: t.mid: unexpected end of track chunk at offset 0x16"},
    {"delta over 4 bytes", SmfBytes(0, 96, {{0x80, 0x80, 0x80, 0x80, 0x00, 0xF8}}),
     "quillplay: t.mid: variable-length quantity longer than 4 bytes at offset 0x16"},
    {"SysEx length over 4 bytes", SmfBytes(0, 96, {{0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}}),
     "quillplay: t.mid: variable-length quantity longer than 4 bytes at offset 0x18"},
    {"data byte with no status", SmfBytes(0, 96, {{0x00, 0x3C, 0x40}}),
     "quillplay: t.mid: data byte 0x3c with no running status at offset 0x17"},
    {"running status does not cross tracks",
     SmfBytes(1, 96, {{0x00, 0x90, 0x3C, 0x40}, {0x00, 0x3C, 0x00}}),
     "quillplay: t.mid: data byte 0x3c with no running status at offset 0x23"},
    {"status byte among data", SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x90, 0x40}}),
     "quillplay: t.mid: status byte 0x90 where a data byte belongs at offset 0x19"},
    {"F4", SmfBytes(0, 96, {{0x00, 0xF4}}),
     "quillplay: t.mid: undefined status byte 0xf4 at offset 0x17"},
    {"F5", SmfBytes(0, 96, {{0x00, 0xF5}}),
     "quillplay: t.mid: undefined status byte 0xf5 at offset 0x17"},
    {"F9", SmfBytes(0, 96, {{0x00, 0xF9}}),
     "quillplay: t.mid: undefined status byte 0xf9 at offset 0x17"},
    {"FD", SmfBytes(0, 96, {{0x00, 0xFD}}),
     "quillplay: t.mid: undefined status byte 0xfd at offset 0x17"},
    {"RIFF without data chunk", Concat({Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'}}),
     "quillplay: t.mid: no 'data' chunk in RIFF file at offset 0xc"},
};

// The expected offset depends on the fault. An event that runs past its chunk is reported at its
// delta time: in "last event cut at chunk end" the first note fills 0x16 to 0x19, so the cut one
// is at 0x1a. A wrong byte is reported where it stands, as 0xf4 at 0x17, just after its delta. A
// chunk that is too short is reported at its header, 0xe for the first track.
TEST(SmfReader, RefusesWhatIsCutShortOrUndefinedWithOneLineNamingTheOffset) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.what);
    Smf smf;
    // Starts with stale tracks, so that the emptiness check below shows that a refusal clears them
    // rather than leaving the caller's old contents.
    smf.tracks.resize(3);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadSmf(refusal.file, "t.mid", &smf), kAudioToolboxErr_InvalidFile);
    // Compares the whole captured text, so a second line of output fails as well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(refusal.line) + "\n");
    EXPECT_TRUE(smf.tracks.empty() && smf.events.empty());
  }
}

TEST(SmfReader, RunningStatusSurvivesMetaAndSysExEvents) {
  const Bytes file = SmfBytes(0, 96,
                              {{
                                  0x00, 0x90, 0x3C, 0x7F,        // note on
                                  0x10, 0xFF, 0x01, 0x01, 'a',   // text
                                  0x00, 0x3E, 0x7F,              // running status
                                  0x00, 0xF0, 0x02, 0x01, 0xF7,  // SysEx
                                  0x00, 0x40, 0x7F,              // running status
                                  0x00, 0xC1, 0x05, 0x00, 0x06,  // one data byte
                              }});
  const Smf smf = ReadOk(file);
  // The text event yields no message but its delta of 0x10 still counts, which puts everything
  // after it at tick 16. The data bytes 3e 7f and 40 7f take up status 90 across the text and the
  // SysEx; after c1 the running status takes a single data byte, so 05 and 06 are two messages.
  EXPECT_EQ(Messages(file, smf),
            (std::vector<std::string>{"0 90 3c 7f", "16 90 3e 7f", "16 f0 01 f7", "16 90 40 7f",
                                      "16 c1 05", "16 c1 06"}));
}

TEST(SmfReader, SendsSysExPacketsAndEscapesAsTheFileHoldsThem) {
  const Bytes file = SmfBytes(0, 96,
                              {{
                                  0x00, 0xF0, 0x03, 0x43, 0x12, 0x00,  // first packet, no F7
                                  0x60, 0xF7, 0x03, 0x01, 0x02, 0xF7,  // continuation, ends it
                                  0x00, 0xF7, 0x01, 0xF8,              // escape: a clock
                                  0x00, 0xF0, 0x00,                    // F0 alone
                                  0x00, 0xF7, 0x00,                    // empty: nothing to send
                              }});
  const Smf smf = ReadOk(file);
  // The length byte is never part of a message. F0 is sent as the first byte of its packet, while
  // F7 as an event type is dropped: the continuation gives 01 02 f7, where the f7 is its last
  // content byte. An F0 of length zero still sends f0, but an F7 of length zero leaves no event at
  // all.
  EXPECT_EQ(Messages(file, smf),
            (std::vector<std::string>{"0 f0 43 12 00", "96 01 02 f7", "96 f8", "96 f0"}));
}

TEST(SmfReader, PassesSystemMessagesOfDefinedLength) {
  // All deltas are zero. F1 and F3 take one data byte, F2 takes two, and the others stand alone; a
  // wrong length would make the reader take a delta for data or the reverse.
  const Bytes file =
      SmfBytes(0, 96, {{0x00, 0xF1, 0x11, 0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x03, 0x00,
                        0xF6, 0x00, 0xF8, 0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE}});
  EXPECT_EQ(Messages(file, ReadOk(file)),
            (std::vector<std::string>{"0 f1 11", "0 f2 01 02", "0 f3 03", "0 f6", "0 f8", "0 fa",
                                      "0 fb", "0 fc", "0 fe"}));
}

TEST(SmfReader, TrackEndsAtEndOfTrackOrItsLastEvent) {
  const Bytes file = Concat({
      Header(1, 3, 96),
      Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x83, 0x00, 0xFF, 0x2F, 0x00,
                     0x00, 0x90, 0x3C, 0x40}),  // after End of Track: ignored
      Chunk("Junk", {1, 2, 3}),                 // skipped by its length
      Chunk("MTrk", {0x00, 0x90, 0x40, 0x40, 0x81, 0x40, 0x80, 0x40, 0x00}),  // no End of Track
      Chunk("MTrk", {}), Bytes{0xDE, 0xAD},  // after the last declared track: ignored
  });
  const Smf smf = ReadOk(file);
  // Fatal, because the lines below index three tracks. Junk does not count as one of the three
  // declared in the header.
  ASSERT_EQ(smf.tracks.size(), 3U);
  // The delta 83 00 is 3 * 128 + 0 = 384, counted from the note off at 96. End of Track sets the
  // end at 480 but is not counted as an event.
  EXPECT_EQ(smf.tracks[0].endTick, 96U + 384U);
  EXPECT_EQ(smf.tracks[0].eventCount, 2U);
  // Without End of Track the last event sets the end: 81 40 is 1 * 128 + 64 = 192.
  EXPECT_EQ(smf.tracks[1].endTick, 192U);
  EXPECT_EQ(smf.tracks[1].eventCount, 2U);
  EXPECT_EQ(smf.tracks[2].endTick, 0U);
  EXPECT_EQ(smf.tracks[2].eventCount, 0U);
  EXPECT_EQ(smf.ticksPerBeat, 96.0);
}

// The second sequence starts where the first one ends, at End of Track on tick 96, not at its last
// note on tick 0. Its own ticks 0 and 96 therefore become 96 and 192, and endTick is on the same
// joined time line.
TEST(SmfReader, LaysFormat2SequencesEndToEnd) {
  const Bytes file = SmfBytes(2, 96,
                              {{0x00, 0x90, 0x3C, 0x40, 0x60, 0xFF, 0x2F, 0x00},
                               {0x00, 0x90, 0x3E, 0x40, 0x60, 0x80, 0x3E, 0x00}});
  const Smf smf = ReadOk(file);
  EXPECT_EQ(Messages(file, smf),
            (std::vector<std::string>{"0 90 3c 40", "96 90 3e 40", "192 80 3e 00"}));
  EXPECT_EQ(smf.tracks[1].endTick, 192U);
}

TEST(SmfReader, SmpteDivisionCountsSecondsAndIgnoresTempo) {
  // 25 frames per second, 40 ticks per frame: 1000 ticks a second, 500 a beat at 120 per minute.
  const Bytes file = SmfBytes(
      0, 0xE728, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x87, 0x68, 0x90, 0x3C, 0x40}});
  // The division 0xE728 is -25 in the high byte and 40 in the low one. The delta 87 68 is 7 * 128
  // + 104 = 1000 ticks, one second.
  const Smf smf = ReadOk(file);
  EXPECT_TRUE(smf.smpte);
  EXPECT_EQ(smf.ticksPerBeat, 500.0);
  EXPECT_TRUE(smf.tempoChanges.empty());
  EXPECT_EQ(Messages(file, smf), (std::vector<std::string>{"1000 90 3c 40"}));
}

TEST(SmfReader, CollectsTempoChangesAndAcceptsLongVlqs) {
  // The first delta is padded to four bytes and still means 0x60 = 96. The second, ff ff ff 7f, is
  // the largest value four bytes can hold, 0x0FFFFFFF, and is added to 96. The tempo bytes 0f 42
  // 40 are 1000000.
  const Bytes file = SmfBytes(
      0, 96,
      {{0x80, 0x80, 0x80, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0xF8}});
  const Smf smf = ReadOk(file);
  ASSERT_EQ(smf.tempoChanges.size(), 1U);
  EXPECT_EQ(smf.tempoChanges[0].tick, 96U);
  EXPECT_EQ(smf.tempoChanges[0].microsecondsPerQuarter, 1000000U);
  EXPECT_EQ(Messages(file, smf),
            (std::vector<std::string>{std::to_string(96 + 0x0FFFFFFF) + " f8"}));
}

TEST(SmfReader, ReadsRiffWrappedFilesFromTheirDataChunk) {
  const Bytes smf = SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40}});
  const Bytes data = Chunk("data", smf);
  // The RIFF size stays zero, and the reader is expected to accept that. The INFO chunk declares 3
  // bytes, so its pad byte must be stepped over to find the data chunk.
  Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D',
                'I', 'N', 'F', 'O', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd size: padded
  // RIFF sizes are little-endian.
  Bytes data_le(data);
  const auto size = static_cast<std::uint32_t>(smf.size());
  for (int i = 0; i < 4; ++i) {
    // Overwrites the big-endian size that Chunk wrote after the four-letter name. The inner file
    // has 14 + 8 + 4 = 26 bytes, so the field becomes 1a 00 00 00.
    data_le[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  riff.insert(riff.end(), data_le.begin(), data_le.end());
  // Messages gets the whole RIFF file, so event positions must count from its start, not from that
  // of the inner file.
  EXPECT_EQ(Messages(riff, ReadOk(riff)), (std::vector<std::string>{"0 90 3c 40"}));
}

TEST(SmfReader, RefusesFilesOverTheSizeCapBeforeReadingThem) {
  char path[] = "/tmp/smf_reader_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxSmfFileSize) + 1), 0);  // sparse: costs no disk
  close(fd);
  SmfFile file;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReadSmfFile(path, "big.mid", &file), memFullErr);
  // The limit is 268435456 bytes, and this file is one byte over it.
  EXPECT_NE(
      ::testing::internal::GetCapturedStderr().find("quillplay: big.mid: file of 268435457 bytes"),
      std::string::npos);
  // The refused file left no contents behind in the result.
  EXPECT_EQ(file.data.data(), nullptr);
  unlink(path);

  ::testing::internal::CaptureStderr();
  // The diagnostic uses the display name given as the second argument, not the path.
  EXPECT_EQ(ReadSmfFile("/nonexistent/x.mid", "x.mid", &file), fnfErr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quillplay: x.mid: No such file or directory\n");
}

// Small files are kept on the heap, in memory a read before may have left, and big ones in
// mappings of their own: every event must come through each kind of storage, and the move from one
// to the other, unchanged, whatever was read before.
TEST(SmfReader, KeepsEveryEventOfSmallAndBigFiles) {
  // 30000 notes: past glibc's own mappings; 400000: over 1 MiB.
  for (const std::uint32_t count : {3U, 30'000U, 3U, 30'000U, 400'000U, 30'000U}) {
    Bytes track = {0x00, 0x90, 0x00, 0x40};
    for (std::uint32_t i = 1; i < count; ++i) {
      // Each note is three bytes under running status, one tick after the last, so event i falls
      // on tick i. The remainder keeps the key below 0x80; a larger value would be read as a
      // status byte.
      track.insert(track.end(), {0x01, static_cast<std::uint8_t>(i % 128), 0x40});
    }
    track.insert(track.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    const Bytes bytes = SmfBytes(0, 96, {track});
    char path[] = "/tmp/smf_reader_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    SmfFile file;
    ASSERT_EQ(ReadSmfFile(path, "t.mid", &file), noErr);
    // The name is gone before the events are compared, so they must come from what file holds, not
    // from opening the path again.
    unlink(path);

    ASSERT_EQ(file.smf.events.size(), count);
    std::vector<std::uint8_t> scratch;
    for (std::uint32_t i = 0; i < count; ++i) {
      const SmfEvent& event = file.smf.events[i];
      const auto message = MessageBytes(file.Bytes(), event, &scratch);
      ASSERT_EQ(event.tick, i) << count << " events, event " << i;
      ASSERT_EQ(Hex(message),
                Hex(std::vector<std::uint8_t>{0x90, static_cast<std::uint8_t>(i % 128), 0x40}))
          << count << " events, event " << i;
    }
  }
}

}  // namespace
}  // namespace quillplay::sequencing
