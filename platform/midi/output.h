// Ordered, paced delivery of MIDI messages to one destination, shared by the platform's services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "clock/clock.h"
#include "platform/midi.h"

namespace quillplay::midi {

// What an output has still to deliver.
struct Backlog {
  std::int64_t bytes = 0;
  std::int64_t nanoseconds = 0;  // at the destination's maximum SysEx speed
};

// How many messages SendAt may hold ahead of their time at once: what the ALSA sequencer's pool
// for one client keeps with room to spare, and all of a short song.
inline constexpr std::size_t kMostAhead = 1000;

// Safe to use from any thread; the caller hands a message over and never waits for its delivery.
// Destroying the last reference delivers what was sent (bounded by its
// size over the destination's SysEx speed, plus one second), then closes the connection cleanly.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  virtual ~Output() = default;

  // Hands over one message: a complete channel or system message, or a SysEx packet as a Standard
  // MIDI File holds it (F0 and its data, or the data of an F7 packet, sent as it stands). Returns
  // without waiting for delivery. Messages are delivered in the order of the calls; SysEx bytes go
  // out in pieces, no faster than the destination's maximum SysEx speed; a message whose delivery
  // has begun is always finished.
  virtual void Send(std::span<const std::uint8_t> message) = 0;

  // How long before its time a message may be handed to SendAt: 0 where nothing below this
  // output keeps time, so that the caller hands each message over when it is due.
  [[nodiscard]] virtual runtime::Nanos Lookahead() const { return 0; }

  // As Send, for a message due at `due` on the monotonic clock, handed over no more than
  // Lookahead() before it, and with no more than kMostAhead messages handed over that are not yet
  // due. Delivered at its time, or at once when that has passed; never ahead of a message sent
  // before it.
  virtual void SendAt(std::span<const std::uint8_t> message, runtime::Nanos /*due*/) {
    Send(message);
  }

  // What is handed over from now on falls on a grid of `grid` nanoseconds from its first message
  // (0: on none known), so that a destination's timer may tick on that grid alone, no finer, and
  // still land every message exactly.
  virtual void SetTimeGrid(runtime::Nanos /*grid*/) {}

  // A play is about to start: the output's own thread, if idle, wakes now and stays awake a few
  // milliseconds, so that the first message need not wait for it to wake. Returns once it is.
  virtual void GetReady() {}

  // Withdraws what SendAt handed over whose time has not yet come, but the note-offs of notes that
  // have begun, which go at once: no note is left sounding, and none is ended in the middle of
  // whatever is played next.
  virtual void CancelScheduled() {}

  // Waits until everything sent so far has been delivered, or the destination has gone away.
  virtual void Drain() = 0;

  // As Drain, but no longer than until `deadline` on the clock; whether it all went.
  virtual bool DrainUntil(runtime::Nanos /*deadline*/) {
    Drain();
    return true;
  }

  // False once the destination has gone away (reported once on standard error); later messages
  // are discarded.
  [[nodiscard]] virtual bool Alive() const = 0;

  // The last delivery, as at destruction but before it: what was handed over keeps going out,
  // SysEx that the destination has not taken within its size over the speed plus a second is
  // given up, and later messages are discarded.
  virtual void StartClosing() {}

  // What is handed over and not yet delivered.
  [[nodiscard]] virtual Backlog Pending() { return {}; }

  // Gives up SysEx at once, for a user who will not wait for the last delivery: as StartClosing,
  // but the SysEx being delivered is ended with F7 at its next piece so that the instrument's
  // parser resets, and queued SysEx is dropped; other messages (note-offs) still go.
  virtual void AbandonSysEx() {}
};

// The output to a destination, shared while any reference to it lives. A null, stale or unusable
// destination gives a failure status and leaves *output untouched.
OSStatus OpenOutput(MIDIEndpointRef destination, std::shared_ptr<Output>* output);

// Keeps a reference to the output until the runtime's shutdown has delivered it, so that dropping
// the others never waits: for outputs whose holders go on the main thread (a sequence disposed at
// the song's end), where a wait would freeze the window while a long SysEx drains.
void HoldUntilShutdown(std::shared_ptr<Output> output);

}  // namespace quillplay::midi
