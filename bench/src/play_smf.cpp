// bench_play FILE SPEED SECONDS: plays FILE through the real player to the first MIDI destination
// (the benchmarks choose the virtual backend and its log) with the destination's SysEx speed set to
// SPEED, stops SECONDS after the start, and prints one JSON line: the monotonic time just before
// MusicPlayerStart (the origin of every due time, so lateness includes the start itself), and the
// process's own CPU time.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "monotonic.h"
#include "platform/files.h"
#include "platform/midi.h"
#include "platform/sequencing.h"

namespace {

using quillplay::bench::Now;
using quillplay::bench::SleepUntil;

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

int Fail(const char* step, OSStatus status) {
  (void)std::fprintf(stderr, "bench_play: %s failed with status %d\n", step, status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fputs("usage: bench_play FILE SPEED SECONDS\n", stderr);
    return 2;
  }
  const std::string path = std::filesystem::absolute(argv[1]).string();
  const auto speed = static_cast<SInt32>(std::atoi(argv[2]));
  const double seconds = std::atof(argv[3]);

  MIDIClientRef client = 0;
  (void)MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client);
  const MIDIEndpointRef destination = MIDIGetDestination(0);
  if (destination == 0) {
    return Fail("MIDIGetDestination", paramErr);
  }
  if (const OSStatus status =
          MIDIObjectSetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed, speed)) {
    return Fail("MIDIObjectSetIntegerProperty", status);
  }
  FSRef ref{};
  MusicSequence sequence = nullptr;
  MusicPlayer player = nullptr;
  const std::pair<const char*, std::function<OSStatus()>> steps[] = {
      {"FSPathMakeRef",
       [&] { return FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr); }},
      {"NewMusicSequence", [&] { return NewMusicSequence(&sequence); }},
      {"MusicSequenceLoadSMFWithFlags",
       [&] { return MusicSequenceLoadSMFWithFlags(sequence, &ref, 0); }},
      {"MusicSequenceSetMIDIEndpoint",
       [&] { return MusicSequenceSetMIDIEndpoint(sequence, destination); }},
      {"NewMusicPlayer", [&] { return NewMusicPlayer(&player); }},
      {"MusicPlayerSetSequence", [&] { return MusicPlayerSetSequence(player, sequence); }},
      {"MusicPlayerPreroll", [&] { return MusicPlayerPreroll(player); }},
  };
  for (const auto& [name, step] : steps) {
    if (const OSStatus status = step()) {
      return Fail(name, status);
    }
  }

  rusage before{};
  (void)getrusage(RUSAGE_SELF, &before);
  const double start = Now();
  if (const OSStatus status = MusicPlayerStart(player)) {
    return Fail("MusicPlayerStart", status);
  }
  SleepUntil(start + seconds);
  rusage after{};
  (void)getrusage(RUSAGE_SELF, &after);
  const double played = Now() - start;
  (void)MusicPlayerStop(player);
  (void)DisposeMusicPlayer(player);
  (void)DisposeMusicSequence(sequence);
  std::printf("{\"start\": %.9f, \"played\": %.6f, \"user\": %.6f, \"system\": %.6f}\n", start,
              played, Seconds(after.ru_utime) - Seconds(before.ru_utime),
              Seconds(after.ru_stime) - Seconds(before.ru_stime));
  return 0;
}
