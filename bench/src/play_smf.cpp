// bench_play FILE SPEED SECONDS: plays FILE through the real player to the first MIDI destination
// (the benchmarks choose the virtual backend and its log) with the destination's SysEx speed set to
// SPEED, stops SECONDS after the start, and prints one JSON line: the monotonic time just before
// MusicPlayerStart (the origin of every due time, so lateness includes the start itself), and the
// process's own CPU time.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/midi.h"
#include "platform/sequencing.h"

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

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
  if (const OSStatus s =
          MIDIObjectSetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed, speed)) {
    return Fail("MIDIObjectSetIntegerProperty", s);
  }
  FSRef ref{};
  MusicSequence sequence = nullptr;
  MusicPlayer player = nullptr;
  OSStatus s = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
  if (s != 0) return Fail("FSPathMakeRef", s);
  if ((s = NewMusicSequence(&sequence)) != 0) return Fail("NewMusicSequence", s);
  if ((s = MusicSequenceLoadSMFWithFlags(sequence, &ref, 0)) != 0) return Fail("load", s);
  if ((s = MusicSequenceSetMIDIEndpoint(sequence, destination)) != 0) return Fail("endpoint", s);
  if ((s = NewMusicPlayer(&player)) != 0) return Fail("NewMusicPlayer", s);
  if ((s = MusicPlayerSetSequence(player, sequence)) != 0) return Fail("SetSequence", s);
  if ((s = MusicPlayerPreroll(player)) != 0) return Fail("Preroll", s);

  rusage before{};
  (void)getrusage(RUSAGE_SELF, &before);
  const double start = Now();
  if ((s = MusicPlayerStart(player)) != 0) return Fail("Start", s);
  const double end = start + seconds;
  const timespec wake{
      static_cast<time_t>(end),
      static_cast<long>((end - static_cast<double>(static_cast<time_t>(end))) * 1e9)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0) {
  }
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
