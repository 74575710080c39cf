// A sequencer queue of the connection's own, which fires scheduled events from a kernel timer, and
// the mapping from the monotonic clock to its time.
#pragma once

#include <alsa/asoundlib.h>

#include "runtime/clock.h"

namespace quillplay::midi {

struct QueueClock {
  unsigned char queue = 0;    // as events hold it
  runtime::Nanos origin = 0;  // the monotonic time at which the queue's time was 0
};

// Allocates and starts a queue on `sequencer`, timed by the high-resolution timer at the
// sequencer's finest period where the system has one, its time mapped to `clock` (the monotonic
// clock, as the kernel's). Returns 0 or a libasound error code.
int StartQueue(snd_seq_t* sequencer, runtime::Clock& clock, QueueClock* queue);

// The queue's time at monotonic time `at`; 0 (at once) for a time before the queue began.
snd_seq_real_time_t QueueTime(const QueueClock& queue, runtime::Nanos at);

}  // namespace quillplay::midi
