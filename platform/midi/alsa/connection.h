// A connection to an ALSA sequencer port: a source port of our own, subscribed to the destination.
// Short messages go through a queue of its own, which the kernel's timer fires at their time; SysEx
// pieces are written straight to the destination, which tells at once when its input is full.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "clock/clock.h"
#include "midi/alsa/destination_watch.h"
#include "midi/alsa/queue.h"
#include "midi/alsa/sequencer.h"
#include "midi/backend.h"
#include "midi/message.h"
#include "platform/types.h"

namespace quillplay::midi {

class AlsaConnection final : public Connection {
 public:
  static OSStatus Open(runtime::Clock& clock, const std::string& clientName,
                       const std::string& destinationName, snd_seq_addr_t destination,
                       std::unique_ptr<Connection>* connection);
  AlsaConnection(const AlsaConnection&) = delete;
  AlsaConnection& operator=(const AlsaConnection&) = delete;
  AlsaConnection(AlsaConnection&&) = delete;
  AlsaConnection& operator=(AlsaConnection&&) = delete;
  ~AlsaConnection() override = default;

  int Deliver(std::span<const std::uint8_t> bytes, bool sysex) override;
  [[nodiscard]] bool CanSchedule() const override { return true; }
  int Schedule(std::span<const std::uint8_t> bytes, runtime::Nanos due) override;
  void WakeWhenGone(const std::function<void()>& wake) override;
  int Watch() override;
  void SetTimeGrid(runtime::Nanos grid) override;
  void Unschedule() override;
  int Flush() override;
  void Close() override;

 private:
  struct Queue {
    QueueClock clock;
    unsigned int hz;  // its ticks a second
    bool hardware;    // the destination's, which sets the rate
  };

  AlsaConnection(runtime::Clock& clock, Sequencer sequencer, Encoder encoder,
                 std::unique_ptr<DestinationWatch> watch, std::uint8_t sourcePort,
                 snd_seq_addr_t destination, Queue queue)
      : clock_(clock),
        sequencer_(std::move(sequencer)),
        encoder_(std::move(encoder)),
        watch_(std::move(watch)),
        sourcePort_(sourcePort),
        destination_(destination),
        queue_(queue) {}
  // Straight to the destination, offered again while its input is full.
  int WriteDirect(snd_seq_event_t* event);
  // On the queue at `at`, never before what was queued earlier.
  int Enqueue(snd_seq_event_t* event, runtime::Nanos at);
  // The monotonic time the queue's status tells, 0 where it tells none: no event after it has
  // gone out.
  runtime::Nanos QueueTold();
  // A monotonic time the queue has surely reached: every event up to it has gone out.
  runtime::Nanos QueueReached();
  // Remembers a note-off queued for `at`, which a stop then sends at once, and when the note it
  // ends was queued to begin.
  void KeepNote(std::span<const std::uint8_t> bytes, runtime::Nanos at);
  void ForgetNotes();

  static constexpr std::array<runtime::Nanos, kNoteKeys> NoNotesQueued() {
    std::array<runtime::Nanos, kNoteKeys> none{};
    none.fill(runtime::kNever);
    return none;
  }

  struct NoteOffQueued {
    std::array<std::uint8_t, 3> bytes;
    runtime::Nanos at;
    runtime::Nanos onAt;  // the first note-on of its key since the key's last note-off
  };

  runtime::Clock& clock_;  // for the retries while a receiver is full
  Sequencer sequencer_;
  Encoder encoder_;
  const std::unique_ptr<DestinationWatch> watch_;
  std::uint8_t sourcePort_;
  snd_seq_addr_t destination_;
  Queue queue_;
  runtime::Nanos lastQueued_ = 0;  // the latest time given to an event on the queue
  bool queuedSinceSync_ = false;   // the queue may hold events a direct write must not overtake
  std::deque<NoteOffQueued> noteOffsQueued_;  // not yet due, in their order
  // By channel and key: the first note-on queued since its last note-off, or kNever.
  std::array<runtime::Nanos, kNoteKeys> firstOnQueued_ = NoNotesQueued();
};

}  // namespace quillplay::midi
