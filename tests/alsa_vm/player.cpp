// Plays a Standard MIDI File to the destination of the given name through the platform, the way
// the application does: SysEx speed 60000, the sequence's endpoint, the player, until the longest
// track and two beats have been played (or STOP_BEAT, when given); then stop and dispose.
//
//   alsa_vm_player FILE DESTINATION_NAME [STOP_BEAT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "platform/midi.h"
#include "platform/sequencing.h"
#include "platform/strings.h"

namespace {

constexpr SInt32 kSysExSpeed = 60000;
constexpr MusicTimeStamp kTailBeats = 2.0;
// As often as the application looks at the player's time: more would be work of ours, during
// the song, that the application does not do.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

bool Ok(OSStatus status, const char* operation) {
  if (status != noErr) {
    (void)std::fprintf(stderr, "alsa_vm_player: %s failed: %d\n", operation, status);
  }
  return status == noErr;
}

MIDIEndpointRef FindDestination(std::string_view wanted) {
  for (ItemCount index = 0; index < MIDIGetNumberOfDestinations(); ++index) {
    const MIDIEndpointRef destination = MIDIGetDestination(index);
    CFStringRef name = nullptr;
    if (MIDIObjectGetStringProperty(destination, kMIDIPropertyName, &name) == noErr) {
      const bool found = wanted == CFStringGetUTF8(name);
      CFRelease(name);
      if (found) {
        return destination;
      }
    }
  }
  return 0;
}

bool Span(MusicSequence sequence, MusicTimeStamp* span) {
  UInt32 tracks = 0;
  if (!Ok(MusicSequenceGetTrackCount(sequence, &tracks), "MusicSequenceGetTrackCount")) {
    return false;
  }
  MusicTimeStamp longest = 0;
  for (UInt32 index = 0; index < tracks; ++index) {
    MusicTrack track = nullptr;
    MusicTimeStamp length = 0;
    UInt32 size = sizeof(length);
    if (!Ok(MusicSequenceGetIndTrack(sequence, index, &track), "MusicSequenceGetIndTrack") ||
        !Ok(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size),
            "MusicTrackGetProperty")) {
      return false;
    }
    longest = std::max(longest, length);
  }
  *span = longest + kTailBeats;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    (void)std::fprintf(stderr, "usage: alsa_vm_player FILE DESTINATION_NAME [STOP_BEAT]\n");
    return 2;
  }
  MIDIClientRef client = 0;
  if (!Ok(MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client),
          "MIDIClientCreate")) {
    return 1;
  }
  const MIDIEndpointRef destination = FindDestination(argv[2]);
  if (destination == 0) {
    (void)std::fprintf(stderr, "alsa_vm_player: no destination named %s\n", argv[2]);
    return 1;
  }
  FSRef file{};
  MusicSequence sequence = nullptr;
  MusicPlayer player = nullptr;
  MusicTimeStamp span = 0;
  if (!Ok(MIDIObjectSetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed, kSysExSpeed),
          "MIDIObjectSetIntegerProperty") ||
      !Ok(FSPathMakeRef(reinterpret_cast<const UInt8*>(argv[1]), &file, nullptr),
          "FSPathMakeRef") ||
      !Ok(NewMusicSequence(&sequence), "NewMusicSequence") ||
      !Ok(MusicSequenceLoadSMFWithFlags(sequence, &file, 0), "MusicSequenceLoadSMFWithFlags") ||
      !Ok(MusicSequenceSetMIDIEndpoint(sequence, destination), "MusicSequenceSetMIDIEndpoint") ||
      !Span(sequence, &span) || !Ok(NewMusicPlayer(&player), "NewMusicPlayer") ||
      !Ok(MusicPlayerSetSequence(player, sequence), "MusicPlayerSetSequence") ||
      !Ok(MusicPlayerPreroll(player), "MusicPlayerPreroll") ||
      !Ok(MusicPlayerStart(player), "MusicPlayerStart")) {
    return 1;
  }
  if (argc == 4) {
    span = std::atof(argv[3]);
  }
  MusicTimeStamp now = 0;
  while (Ok(MusicPlayerGetTime(player, &now), "MusicPlayerGetTime") && now < span) {
    std::this_thread::sleep_for(kPollInterval);
  }
  const bool stopped = Ok(MusicPlayerStop(player), "MusicPlayerStop") &&
                       Ok(DisposeMusicPlayer(player), "DisposeMusicPlayer") &&
                       Ok(DisposeMusicSequence(sequence), "DisposeMusicSequence");
  return stopped && now >= span ? 0 : 1;
}
