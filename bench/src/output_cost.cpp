// bench_output send COUNT | sysex SPEED BYTES | spaced COUNT INTERVAL | wakes COUNT INTERVAL: the
// MIDI service's output alone, to the first destination (the benchmarks choose the virtual backend
// and its log).
//   send: the cost of one short message (Send, which hands it to the output's thread), per
//         call in batches of 100, then the time until COUNT messages are delivered (Drain).
//   sysex: one SysEx of BYTES at SPEED bytes/s, sent and drained; the CPU the process used while
//          the output paced it, against the time it took.
//   spaced: one short message due at each of COUNT deadlines INTERVAL apart, handed over as the
//           player does.
//   wakes: no output; COUNT absolute sleeps INTERVAL seconds apart, with the scheduling the player
//          asks for: how late a bare thread wakes here, and the least CPU that waking as often as
//          the pacing does can cost, to compare the player and the pacing against.
// Prints one JSON line.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "midi/output.h"
#include "monotonic.h"
#include "platform/midi.h"

namespace {

using quillplay::bench::Now;
using quillplay::bench::SleepUntil;

double Cpu() {
  rusage usage{};
  (void)getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1))];
}

int SendCost(quillplay::midi::Output& output, int count) {
  constexpr int kBatch = 100;
  std::vector<double> per_call;
  const double start = Now();
  for (int sent = 0; sent < count; sent += kBatch) {
    const double batch = Now();
    for (int i = 0; i < kBatch; ++i) {
      const auto key = static_cast<std::uint8_t>(36 + (sent + i) % 48);
      const std::uint8_t message[3] = {0x90, key, static_cast<std::uint8_t>((i & 1) ? 0 : 100)};
      output.Send(message);
    }
    per_call.push_back((Now() - batch) / kBatch);
  }
  const double handed = Now() - start;
  output.Drain();
  const double delivered = Now() - start;
  std::printf(
      "{\"messages\": %d, \"send_median\": %.9f, \"send_p99\": %.9f, \"send_mean\": %.9f, "
      "\"delivered_per_message\": %.9f}\n",
      count, Percentile(per_call, 50), Percentile(per_call, 99), handed / count, delivered / count);
  return 0;
}

int SysExCpu(quillplay::midi::Output& output, std::size_t bytes) {
  std::vector<std::uint8_t> sysex(bytes);
  sysex.front() = 0xF0;
  sysex[1] = 0x7D;
  for (std::size_t i = 2; i + 1 < bytes; ++i) {
    sysex[i] = static_cast<std::uint8_t>(i & 0x7FU);
  }
  sysex.back() = 0xF7;
  const double cpu = Cpu();
  const double start = Now();
  output.Send(sysex);
  output.Drain();
  const double wall = Now() - start;
  std::printf("{\"start\": %.9f, \"bytes\": %zu, \"wall\": %.6f, \"cpu\": %.6f}\n", start, bytes,
              wall, Cpu() - cpu);
  return 0;
}

// The scheduling the player asks for, so that the baseline wakes as it would.
bool AskForRealTime() {
  sched_param param{};
  param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 10);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

int Wakes(int count, double interval) {
  const bool real_time = AskForRealTime();
  std::vector<double> late;
  const double cpu = Cpu();
  const double start = Now();
  for (int i = 1; i <= count; ++i) {
    const double due = start + interval * i;
    SleepUntil(due);
    late.push_back(Now() - due);
  }
  const double wall = Now() - start;
  std::printf(
      "{\"wakes\": %d, \"wall\": %.6f, \"cpu\": %.6f, \"real_time\": %s, \"late_median\": "
      "%.9f, \"late_p99\": %.9f, \"late_max\": %.9f}\n",
      count, wall, Cpu() - cpu, real_time ? "true" : "false", Percentile(late, 50),
      Percentile(late, 99), Percentile(late, 100));
  return 0;
}

// One short message due at each of COUNT absolute deadlines INTERVAL apart, handed over its
// lookahead before as the player does: the log's time minus the deadline is how late the output's
// own thread delivers it.
int Spaced(quillplay::midi::Output& output, int count, double interval) {
  const bool real_time = AskForRealTime();
  const double ahead = static_cast<double>(output.Lookahead()) / 1e9;
  const double start = Now();
  for (int i = 1; i <= count; ++i) {
    const double due = start + interval * i;
    SleepUntil(due - ahead);
    const std::uint8_t message[3] = {0x90, 60, static_cast<std::uint8_t>((i & 1) ? 100 : 0)};
    output.SendAt(message, std::llround(due * 1e9));
  }
  output.Drain();
  std::printf("{\"start\": %.9f, \"interval\": %.9f, \"count\": %d, \"real_time\": %s}\n", start,
              interval, count, real_time ? "true" : "false");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool send = argc == 3 && std::strcmp(argv[1], "send") == 0;
  const bool spaced = argc == 4 && std::strcmp(argv[1], "spaced") == 0;
  const bool sysex = argc == 4 && std::strcmp(argv[1], "sysex") == 0;
  if (argc == 4 && std::strcmp(argv[1], "wakes") == 0) {
    return Wakes(std::atoi(argv[2]), std::atof(argv[3]));
  }
  if (!send && !sysex && !spaced) {
    (void)std::fputs(
        "usage: bench_output send COUNT | sysex SPEED BYTES | spaced COUNT INTERVAL | wakes COUNT "
        "INTERVAL\n",
        stderr);
    return 2;
  }
  MIDIClientRef client = 0;
  (void)MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client);
  const MIDIEndpointRef destination = MIDIGetDestination(0);
  if (sysex && MIDIObjectSetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed,
                                            std::atoi(argv[2])) != 0) {
    (void)std::fputs("bench_output: cannot set the SysEx speed\n", stderr);
    return 1;
  }
  std::shared_ptr<quillplay::midi::Output> output;
  if (quillplay::midi::OpenOutput(destination, &output) != 0) {
    (void)std::fputs("bench_output: no destination to open\n", stderr);
    return 1;
  }
  if (spaced) {
    return Spaced(*output, std::atoi(argv[2]), std::atof(argv[3]));
  }
  return send ? SendCost(*output, std::atoi(argv[2]))
              : SysExCpu(*output, static_cast<std::size_t>(std::atol(argv[3])));
}
