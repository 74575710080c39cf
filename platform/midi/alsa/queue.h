// A sequencer queue of the connection's own, which fires scheduled events from a kernel timer, and
// the mapping from the monotonic clock to its time.
#pragma once

#include <alsa/asoundlib.h>

#include "clock/clock.h"

namespace quillplay::midi {

struct QueueClock {
  unsigned char queue = 0;    // as events hold it
  runtime::Nanos origin = 0;  // the monotonic time at which the queue's time was 0
};

// An event on the queue fires at the first tick at or after its time, so it lands up to one tick
// late. 5000 Hz is the finest rate below the sequencer's limit (6250 Hz) whose ticks fall on every
// millisecond: notes a whole number of milliseconds apart keep their spacing exactly, and notes
// between (a file's ticks seldom fall on milliseconds) land within 200 µs instead of 1 ms.
inline constexpr unsigned int kFinestWholeMillisecondTickHz = 5000;
// Where every note falls a whole number of milliseconds from the first, a tick each millisecond
// lands each one as exactly, with a fifth of the interrupts: each of them costs the machine, and
// adds to the next one's lateness where the machine is emulated.
inline constexpr unsigned int kMillisecondTickHz = 1000;
// A hardware port's bytes leave at the wire's pace (a USB instrument takes them in 1 ms frames, a
// MIDI cable carries a note in 1 ms), which a finer tick does not bring sooner: its five times as
// many interrupts only add load, and measured no better on the emulated USB instrument.
inline constexpr unsigned int kDeviceTickHz = kMillisecondTickHz;

// Whether `destination` is a hardware port, whose tick rate is the device's whatever the notes.
bool IsHardware(snd_seq_t* sequencer, snd_seq_addr_t destination);

// The tick rate for events to a destination, hardware or not, whose notes fall on a grid of
// `grid` nanoseconds (0: none).
unsigned int TickRateFor(bool hardware, runtime::Nanos grid);

// Allocates and starts a queue on `sequencer`, timed by the high-resolution timer at `hz` ticks a
// second where the system has one, its time mapped to `clock` (the monotonic clock, as the
// kernel's). Returns 0 or a libasound error code.
int StartQueue(snd_seq_t* sequencer, runtime::Clock& clock, unsigned int hz, QueueClock* queue);

// Stops `queue`, sets its rate to `hz` and starts it again from 0, with its new mapping. Events
// still on it would come at the wrong time: it is for a queue with none.
int RestartQueue(snd_seq_t* sequencer, runtime::Clock& clock, unsigned int hz, QueueClock* queue);

// The queue's time at monotonic time `at`; 0 (at once) for a time before the queue began.
snd_seq_real_time_t QueueTime(const QueueClock& queue, runtime::Nanos at);

}  // namespace quillplay::midi
