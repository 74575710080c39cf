/*
 * Runs a kernel sequencer queue and ties its time to the monotonic clock. StartQueue and
 * RestartQueue both choose the timer first, then share the start and the measurement that fills in
 * the QueueClock. QueueTime reads that mapping, so times computed before a restart no longer hold
 * after it.
 */
#include "midi/alsa/queue.h"

#include <algorithm>

namespace quillplay::midi {
namespace {

void AskForTheHighResolutionTimer(snd_seq_t* sequencer, int queue, unsigned int hz) {
  snd_seq_queue_timer_t* timer = nullptr;
  snd_seq_queue_timer_alloca(&timer);
  if (snd_seq_get_queue_timer(sequencer, queue, timer) < 0) {
    return;
  }
  snd_timer_id_t* id = nullptr;
  snd_timer_id_alloca(&id);
  snd_timer_id_set_class(id, SND_TIMER_CLASS_GLOBAL);
  snd_timer_id_set_sclass(id, SND_TIMER_SCLASS_NONE);
  snd_timer_id_set_card(id, -1);
  snd_timer_id_set_device(id, SND_TIMER_GLOBAL_HRTIMER);
  snd_timer_id_set_subdevice(id, 0);
  snd_seq_queue_timer_set_type(timer, SND_SEQ_TIMER_ALSA);
  snd_seq_queue_timer_set_id(timer, id);
  snd_seq_queue_timer_set_resolution(timer, hz);
  // Without that timer the kernel keeps its system timer: coarser, but a timer still.
  (void)snd_seq_set_queue_timer(sequencer, queue, timer);
}

// Starts `queue` from 0 and maps the monotonic clock to its time.
int RunQueue(snd_seq_t* sequencer, runtime::Clock& clock, int queue, QueueClock* out) {
  if (const int error = snd_seq_start_queue(sequencer, queue, nullptr); error < 0) {
    return error;
  }
  // The start waits in the client's output buffer until drained; without this the status below
  // could describe a queue not yet running.
  if (const int error = snd_seq_drain_output(sequencer); error < 0) {
    return error;
  }
  snd_seq_queue_status_t* status = nullptr;
  snd_seq_queue_status_alloca(&status);
  const runtime::Nanos before = clock.Now();
  if (const int error = snd_seq_get_queue_status(sequencer, queue, status); error < 0) {
    return error;
  }
  const runtime::Nanos after = clock.Now();
  const snd_seq_real_time_t* time = snd_seq_queue_status_get_real_time(status);
  const runtime::Nanos queueNow =
      (static_cast<runtime::Nanos>(time->tv_sec) * runtime::kNanosPerSecond) + time->tv_nsec;
  out->queue = static_cast<unsigned char>(queue);  // the kernel numbers queues below 32
  // The status was read between the two clock readings, so their midpoint stands for it, off by at
  // most half the gap. With before 1000, after 1400 and a queue time of 150, the origin is 1050.
  out->origin = before + ((after - before) / 2) - queueNow;
  return 0;
}

}  // namespace

bool IsHardware(snd_seq_t* sequencer, snd_seq_addr_t destination) {
  snd_seq_port_info_t* port = nullptr;
  snd_seq_port_info_alloca(&port);
  return snd_seq_get_any_port_info(sequencer, destination.client, destination.port, port) >= 0 &&
         (snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_HARDWARE) != 0;
}

unsigned int TickRateFor(bool hardware, runtime::Nanos grid) {
  constexpr runtime::Nanos kMillisecond = runtime::kNanosPerSecond / kMillisecondTickHz;
  if (hardware) {
    return kDeviceTickHz;
  }
  // A grid of 2,000,000 ns is whole milliseconds and gets 1000 Hz; 2,500,000 ns, or 0 for none,
  // gets 5000 Hz.
  return grid > 0 && grid % kMillisecond == 0 ? kMillisecondTickHz : kFinestWholeMillisecondTickHz;
}

int StartQueue(snd_seq_t* sequencer, runtime::Clock& clock, unsigned int hz, QueueClock* out) {
  const int queue = snd_seq_alloc_queue(sequencer);
  if (queue < 0) {
    return queue;
  }
  AskForTheHighResolutionTimer(sequencer, queue, hz);
  return RunQueue(sequencer, clock, queue, out);
}

int RestartQueue(snd_seq_t* sequencer, runtime::Clock& clock, unsigned int hz, QueueClock* out) {
  if (const int error = snd_seq_stop_queue(sequencer, out->queue, nullptr); error < 0) {
    return error;
  }
  // Sends the buffered stop to the kernel, so the queue stands still before its timer changes.
  if (const int error = snd_seq_drain_output(sequencer); error < 0) {
    return error;
  }
  AskForTheHighResolutionTimer(sequencer, out->queue, hz);
  return RunQueue(sequencer, clock, out->queue, out);
}

snd_seq_real_time_t QueueTime(const QueueClock& queue, runtime::Nanos at) {
  // The clamp must precede the unsigned casts, which would turn a negative time into a huge one.
  // With the origin at 5 s, 7.25 s becomes 2 s and 250,000,000 ns.
  const runtime::Nanos time = std::max<runtime::Nanos>(at - queue.origin, 0);
  return {.tv_sec = static_cast<unsigned int>(time / runtime::kNanosPerSecond),
          .tv_nsec = static_cast<unsigned int>(time % runtime::kNanosPerSecond)};
}

}  // namespace quillplay::midi
