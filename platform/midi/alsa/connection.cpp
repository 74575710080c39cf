#include "midi/alsa/connection.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "clock/clock.h"
#include "midi/diagnostic.h"
#include "midi/message.h"
#include "midi/output.h"
#include "platform/midi.h"

namespace quillplay::midi {
namespace {

// libasound's output buffer, sized for a few SysEx pieces: an event of ours never waits behind more
// than that. The kernel's pool for this client holds what waits on the queue: what an output holds
// ahead of its time, and what a stop then sends at once; the kernel allows no more than 2000.
constexpr std::size_t kOutputBufferBytes = 4 * (sizeof(snd_seq_event_t) + kSysExPieceBytes);
constexpr std::size_t kOutputPoolEvents = 2 * kMostAhead;

// The queue's time, as its status tells it, runs on between its timer's ticks, and what falls due
// in between goes out only at the next one, later still when the tick comes late: an event this
// much before the time told may still be waiting.
constexpr runtime::Nanos kDispatchLagNanos = 10'000'000;

constexpr runtime::Nanos kFullRetryNanos = 1'000'000;
// A receiver that takes nothing for this long is not going to: waiting longer would hold the
// program, and its exit, for ever.
constexpr runtime::Nanos kRefusedGiveUpNanos = 5 * runtime::kNanosPerSecond;

std::string Where(const std::string& name, snd_seq_addr_t address) {
  return name + " (" + std::to_string(address.client) + ":" + std::to_string(address.port) + ")";
}

}  // namespace

OSStatus AlsaConnection::Open(runtime::Clock& clock, const std::string& clientName,
                              const std::string& destinationName, snd_seq_addr_t destination,
                              std::unique_ptr<Connection>* connection) {
  Sequencer sequencer = OpenSequencer(clientName);
  if (!sequencer) {
    return kMIDIServerStartErr;
  }
  snd_seq_t* seq = sequencer.get();
  const std::string where = Where(destinationName, destination);
  if (const int error = snd_seq_set_output_buffer_size(seq, kOutputBufferBytes); error < 0) {
    Report(AlsaFailure("cannot size the ALSA output buffer for " + where, error));
    return ioErr;
  }
  if (const int error = snd_seq_set_client_pool_output(seq, kOutputPoolEvents); error < 0) {
    Report(AlsaFailure("cannot size the ALSA output pool for " + where, error));
    return ioErr;
  }
  const int sourcePort =
      snd_seq_create_simple_port(seq, "Output", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (sourcePort < 0) {
    Report(AlsaFailure("cannot create an ALSA port to send to " + where, sourcePort));
    return ioErr;
  }
  // The subscription keeps the destination's raw MIDI device open between events.
  if (const int error = snd_seq_connect_to(seq, sourcePort, destination.client, destination.port);
      error < 0) {
    Report(AlsaFailure("cannot connect to " + where, error));
    return kMIDIObjectNotFound;
  }
  snd_midi_event_t* made = nullptr;
  if (const int error = snd_midi_event_new(kSysExPieceBytes, &made); error < 0) {
    Report(AlsaFailure("cannot make a MIDI event encoder for " + where, error));
    return memFullErr;
  }
  Encoder encoder(made);
  // Events that wait on the queue reach a destination that has gone away no one, and say nothing.
  std::unique_ptr<DestinationWatch> watch = DestinationWatch::Start(clock, clientName, destination);
  if (!watch) {
    return ioErr;
  }
  const bool hardware = IsHardware(seq, destination);
  const unsigned int hz = TickRateFor(hardware, 0);
  QueueClock queue;
  if (const int error = StartQueue(seq, clock, hz, &queue); error < 0) {
    Report(AlsaFailure("cannot start an ALSA queue to send to " + where, error));
    return ioErr;
  }
  // The sequencer numbers ports within a client in a byte (snd_seq_addr_t); its calls take ints.
  connection->reset(new AlsaConnection(clock, std::move(sequencer), std::move(encoder),
                                       std::move(watch), static_cast<std::uint8_t>(sourcePort),
                                       destination,
                                       {.clock = queue, .hz = hz, .hardware = hardware}));
  return noErr;
}

void AlsaConnection::SetTimeGrid(runtime::Nanos grid) {
  const unsigned int hz = TickRateFor(queue_.hardware, grid);
  // Restarted, the queue would fire what still waits on it at new times: the rate changes only
  // once the queue has reached the last event given to it.
  if (hz == queue_.hz || QueueReached() < lastQueued_) {
    return;
  }
  if (RestartQueue(sequencer_.get(), clock_, hz, &queue_.clock) < 0) {
    return;  // a sequencer that refuses this refuses the next event too, which reports it
  }
  queue_.hz = hz;
  ForgetNotes();
}

int AlsaConnection::WriteDirect(snd_seq_event_t* event) {
  if (queuedSinceSync_) {
    // What waits on the queue was handed over first, so it goes first.
    if (const int error = snd_seq_sync_output_queue(sequencer_.get()); error < 0) {
      return -error;
    }
    queuedSinceSync_ = false;
  }
  snd_seq_ev_set_source(event, sourcePort_);
  snd_seq_ev_set_dest(event, destination_.client, destination_.port);
  snd_seq_ev_set_direct(event);
  const runtime::Nanos giveUpAt = clock_.Now() + kRefusedGiveUpNanos;
  for (;;) {
    // Straight to the destination rather than to the subscribers: when the destination goes
    // away, the write fails instead of reaching no one.
    const int result = snd_seq_event_output_direct(sequencer_.get(), event);
    if (result >= 0) {
      return 0;
    }
    if (result == -EINTR) {
      continue;
    }
    if (result != -ENOMEM && result != -EAGAIN) {
      return -result;
    }
    // The receiving client's input is full: the event was not taken, so it is offered again once
    // the receiver has had time to read.
    const runtime::Nanos now = clock_.Now();
    if (now >= giveUpAt) {
      return ETIMEDOUT;
    }
    clock_.SleepUntil(now + kFullRetryNanos);
  }
}

int AlsaConnection::Enqueue(snd_seq_event_t* event, runtime::Nanos at) {
  snd_seq_ev_set_source(event, sourcePort_);
  snd_seq_ev_set_dest(event, destination_.client, destination_.port);
  // Events of one time leave the queue in the order they came, so a later one never goes first.
  lastQueued_ = std::max(lastQueued_, at);
  // snd_seq_ev_schedule_real without its int conversions: at an absolute real time on our queue.
  event->flags = static_cast<unsigned char>(
      (event->flags & ~(SND_SEQ_TIME_STAMP_MASK | SND_SEQ_TIME_MODE_MASK)) |
      SND_SEQ_TIME_STAMP_REAL | SND_SEQ_TIME_MODE_ABS);
  event->time.time = QueueTime(queue_.clock, lastQueued_);
  event->queue = queue_.clock.queue;
  for (;;) {
    const int result = snd_seq_event_output_direct(sequencer_.get(), event);
    if (result >= 0) {
      queuedSinceSync_ = true;
      return 0;
    }
    if (result != -EINTR) {
      return -result;
    }
  }
}

int AlsaConnection::Watch() {
  return watch_->Gone() ? ENODEV : 0;
}

void AlsaConnection::WakeWhenGone(const std::function<void()>& wake) {
  watch_->WakeWhenGone(wake);
}

int AlsaConnection::Schedule(std::span<const std::uint8_t> bytes, runtime::Nanos due) {
  if (const int error = Watch(); error != 0) {
    return error;
  }
  snd_seq_event_t event{};
  // Each message is whole, so the encoder starts afresh and carries no running status across.
  snd_midi_event_reset_encode(encoder_.get());
  for (const std::uint8_t byte : bytes) {
    snd_seq_ev_clear(&event);
    if (snd_midi_event_encode_byte(encoder_.get(), byte, &event) == 1) {
      if (const int error = Enqueue(&event, due); error != 0) {
        return error;
      }
    }
  }
  if (bytes.size() == 3) {
    KeepNote(bytes, lastQueued_);
  }
  return 0;
}

void AlsaConnection::KeepNote(std::span<const std::uint8_t> bytes, runtime::Nanos at) {
  const bool on = IsNoteOn(bytes[0], bytes[2]);
  if (!on && !IsNoteOff(bytes[0], bytes[2])) {
    return;
  }
  runtime::Nanos& begun = firstOnQueued_[NoteKey(bytes[0], bytes[1])];
  if (on) {
    begun = std::min(begun, at);
    return;
  }
  const runtime::Nanos now = clock_.Now();
  while (!noteOffsQueued_.empty() && noteOffsQueued_.front().at <= now) {
    noteOffsQueued_.pop_front();
  }
  if (at > now) {
    // A note-on that went before any of ours on the queue counts as begun long ago.
    const runtime::Nanos onAt = begun == runtime::kNever ? 0 : begun;
    noteOffsQueued_.push_back({.bytes = {bytes[0], bytes[1], bytes[2]}, .at = at, .onAt = onAt});
  }
  begun = runtime::kNever;
}

void AlsaConnection::ForgetNotes() {
  noteOffsQueued_.clear();
  firstOnQueued_.fill(runtime::kNever);
}

runtime::Nanos AlsaConnection::QueueTold() {
  snd_seq_queue_status_t* status = nullptr;
  snd_seq_queue_status_alloca(&status);
  if (snd_seq_get_queue_status(sequencer_.get(), queue_.clock.queue, status) < 0) {
    return 0;
  }
  const snd_seq_real_time_t* time = snd_seq_queue_status_get_real_time(status);
  return queue_.clock.origin +
         (static_cast<runtime::Nanos>(time->tv_sec) * runtime::kNanosPerSecond) + time->tv_nsec;
}

runtime::Nanos AlsaConnection::QueueReached() {
  const runtime::Nanos told = QueueTold();
  return told == 0 ? 0 : told - kDispatchLagNanos;
}

void AlsaConnection::Unschedule() {
  // Asked before the events are taken back: what the queue had reached by then has gone out, and
  // of the rest, what it reaches meanwhile at worst gets its note-off twice.
  const runtime::Nanos reached = QueueReached();
  snd_seq_remove_events_t* remove = nullptr;
  snd_seq_remove_events_alloca(&remove);
  snd_seq_remove_events_set_condition(remove, SND_SEQ_REMOVE_OUTPUT);
  snd_seq_remove_events_set_queue(remove, queue_.clock.queue);
  (void)snd_seq_remove_events(sequencer_.get(), remove);
  // And after: nothing later than this went out before the rest was taken back.
  const runtime::Nanos mayHaveGone = QueueTold();
  lastQueued_ = 0;
  // The note-offs taken back with the rest go now, in their order, but for notes that never
  // began: one that had not yet come ends a note that has begun, or none.
  std::deque<NoteOffQueued> noteOffs;
  noteOffs.swap(noteOffsQueued_);
  ForgetNotes();
  for (const NoteOffQueued& noteOff : noteOffs) {
    if (noteOff.at <= reached || (mayHaveGone != 0 && noteOff.onAt > mayHaveGone)) {
      continue;
    }
    if (Schedule(noteOff.bytes, 0) != 0) {
      return;  // the destination has gone away; the next delivery says so
    }
  }
}

int AlsaConnection::Deliver(std::span<const std::uint8_t> bytes, bool sysex) {
  if (!sysex) {
    return Schedule(bytes, 0);
  }
  if (bytes.size() > kSysExPieceBytes) {
    return EMSGSIZE;
  }
  // snd_seq_ev_set_sysex without its int-to-byte conversions: a cleared event has no other length
  // flag to take off.
  snd_seq_event_t event{};
  snd_seq_ev_clear(&event);
  event.type = SND_SEQ_EVENT_SYSEX;
  event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
  event.data.ext.len = static_cast<unsigned int>(bytes.size());
  // libasound only reads the data, though its field is not const.
  event.data.ext.ptr = const_cast<std::uint8_t*>(bytes.data());  // NOLINT(*-const-cast)
  return WriteDirect(&event);
}

int AlsaConnection::Flush() {
  if (const int error = snd_seq_drain_output(sequencer_.get()); error < 0) {
    return -error;
  }
  // Direct events are delivered as they are written; this waits for what waits on the queue.
  if (const int error = snd_seq_sync_output_queue(sequencer_.get()); error < 0) {
    return -error;
  }
  return 0;
}

void AlsaConnection::Close() {
  snd_seq_disconnect_to(sequencer_.get(), sourcePort_, destination_.client, destination_.port);
  snd_seq_delete_simple_port(sequencer_.get(), sourcePort_);
}

}  // namespace quillplay::midi
