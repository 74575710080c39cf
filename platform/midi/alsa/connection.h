// A connection to an ALSA sequencer port: a source port of our own, subscribed to the destination.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "midi/alsa/sequencer.h"
#include "midi/backend.h"
#include "platform/types.h"
#include "runtime/clock.h"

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
  // A receiver whose input is full makes Deliver wait for it.
  [[nodiscard]] bool DeliversAtOnce() const override { return false; }
  int Flush() override;
  void Close() override;

 private:
  AlsaConnection(runtime::Clock& clock, Sequencer sequencer, Encoder encoder,
                 std::uint8_t sourcePort, snd_seq_addr_t destination)
      : clock_(clock),
        sequencer_(std::move(sequencer)),
        encoder_(std::move(encoder)),
        sourcePort_(sourcePort),
        destination_(destination) {}
  int Output(snd_seq_event_t* event);

  runtime::Clock& clock_;  // for the retries while a receiver is full
  Sequencer sequencer_;
  Encoder encoder_;
  std::uint8_t sourcePort_;
  snd_seq_addr_t destination_;
};

}  // namespace quillplay::midi
