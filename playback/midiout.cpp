#include "midiout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/midi.h"
#include "platform/power.h"
#include "platform/strings.h"

MusicPlayer Player = nullptr;
MusicSequence Seq = nullptr;
Float64 SeqLen = 0.0;

namespace {

constexpr std::size_t kDestinationPrefixLength = sizeof(kDestinationPrefix) - 1;
constexpr SInt32 kMaxSysExSpeed = 60000;
constexpr MusicTimeStamp kTailBeats = 2.0;

}  // namespace

// A name that cannot be read does not match. One with no Mac OS Roman form ("Quillmarsh MIDI 1 ♪")
// is taken in UTF-8, whose first ten bytes are the prefix exactly when its first ten characters
// are.
bool NameHasPrefix(MIDIEndpointRef destination) {
  CFStringRef name = nullptr;
  const OSStatus status = MIDIObjectGetStringProperty(destination, kMIDIPropertyName, &name);
  const char* bytes = (status == noErr && name != nullptr)
                          ? CFStringGetCStringPtr(name, kCFStringEncodingMacRoman)
                          : nullptr;
  if (bytes == nullptr && status == noErr && name != nullptr) {
    bytes = CFStringGetCStringPtr(name, kCFStringEncodingUTF8);
  }
  const bool matches =
      bytes != nullptr && std::strncmp(bytes, kDestinationPrefix, kDestinationPrefixLength) == 0;
  if (name != nullptr) {
    CFRelease(name);
  }
  return matches;
}

SInt32 ChooseDestination(SInt32 count, bool* matched) {
  SInt32 chosen = 0;
  *matched = false;
  for (SInt32 index = 0; index < count; ++index) {
    if (NameHasPrefix(MIDIGetDestination(static_cast<ItemCount>(index)))) {
      chosen = index;
      *matched = true;
    }
  }
  return chosen;
}

namespace {

// The name as the platform makes it fit for a line of output; empty when it cannot be read.
std::string PrintableName(MIDIEndpointRef destination) {
  CFStringRef name = nullptr;
  std::string shown;
  if (MIDIObjectGetStringProperty(destination, kMIDIPropertyName, &name) != noErr ||
      name == nullptr) {
    return shown;
  }
  if (const char* printable = CFStringGetPrintableUTF8(name)) {
    shown = printable;
  }
  CFRelease(name);
  return shown;
}

// Without an instrument the song goes to whatever comes first, often "Midi Through Port-0", and
// that destination's SysEx speed is set: the user must hear of it.
void SayFirstDestinationUsed(MIDIEndpointRef destination) {
  const std::string name = PrintableName(destination);
  static_cast<void>(std::fprintf(
      stderr,
      "quillplay: no destination's name begins with \"%s\"; playing to the first one, \"%s\"\n",
      kDestinationPrefix, name.c_str()));
}

// The greatest track length in beats, 0.0 at least; false when a track cannot be read.
bool MeasureSequence(MusicSequence sequence, MusicTimeStamp* longest) {
  UInt32 trackCount = 0;
  if (MusicSequenceGetTrackCount(sequence, &trackCount) != noErr) {
    return false;
  }
  *longest = 0.0;
  for (UInt32 index = 0; index < trackCount; ++index) {
    MusicTimeStamp length = 0.0;
    UInt32 size = sizeof(length);
    MusicTrack track = nullptr;
    if (MusicSequenceGetIndTrack(sequence, index, &track) != noErr ||
        MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size) != noErr) {
      return false;
    }
    // Written so that a length that is not a number never becomes the maximum.
    if (length > *longest) {
      *longest = length;
    }
  }
  return true;
}

}  // namespace

int bplay(char* path) {
  MusicSequence sequence = nullptr;
  FSRef file;
  if (NewMusicSequence(&sequence) != noErr ||
      FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &file, nullptr) != noErr ||
      MusicSequenceLoadSMFWithFlags(sequence, &file, 0) != noErr) {
    return kPlaybackFailed;
  }

  // The client only has to exist for the destinations to be reached; it lives until the exit.
  MIDIClientRef client = 0;
  MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client);
  const auto destinationCount = static_cast<SInt32>(MIDIGetNumberOfDestinations());
  if (destinationCount == 0) {
    return kPlaybackNoDestination;
  }
  bool matched = false;
  const MIDIEndpointRef destination =
      MIDIGetDestination(static_cast<ItemCount>(ChooseDestination(destinationCount, &matched)));
  if (!matched) {
    SayFirstDestinationUsed(destination);
  }
  MIDIObjectSetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed, kMaxSysExSpeed);

  MusicPlayer player = nullptr;
  MusicTimeStamp longest = 0.0;
  if (MusicSequenceSetMIDIEndpoint(sequence, destination) != noErr ||
      NewMusicPlayer(&player) != noErr || MusicPlayerSetSequence(player, sequence) != noErr ||
      !MeasureSequence(sequence, &longest) || MusicPlayerSetTime(player, 0.0) != noErr ||
      MusicPlayerPreroll(player) != noErr || MusicPlayerStart(player) != noErr) {
    return kPlaybackFailed;
  }

  Player = player;
  SeqLen = longest + kTailBeats;
  Seq = sequence;
  return kPlaybackStarted;
}

int bpoll() {
  UpdateSystemActivity(OverallAct);

  MusicTimeStamp time = 0.0;
  if (MusicPlayerGetTime(Player, &time) != noErr) {
    // Where the song has got to is unknown, so it cannot be reported as played.
    std::exit(1);  // NOLINT(concurrency-mt-unsafe)
  }
  // False for a time that is not a number: that ends playback like a completed span.
  if (SeqLen > time) {
    // Whole beats in 64 bits: the product cannot overflow for any time a player reaches, and
    // equals the 32-bit one wherever that does not overflow.
    const auto wholeBeats = static_cast<SInt64>(time);
    const SInt64 thousandths = wholeBeats * 1000;
    return static_cast<SInt32>(static_cast<Float64>(thousandths) / SeqLen);
  }
  if (MusicPlayerStop(Player) == noErr && DisposeMusicPlayer(Player) == noErr) {
    DisposeMusicSequence(Seq);
  }
  // The platform's exit handlers stop what still plays and drain the output.
  std::exit(0);  // NOLINT(concurrency-mt-unsafe)
}
