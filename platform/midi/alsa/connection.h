// A connection to an ALSA sequencer port: a source port of our own, subscribed to the destination.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "midi/alsa/sequencer.h"
#include "midi/backend.h"
#include "platform/types.h"

namespace quillplay::midi {

class AlsaConnection final : public Connection {
 public:
  static OSStatus Open(const std::string& clientName, const std::string& destinationName,
                       int client, int port, std::unique_ptr<Connection>* connection);
  AlsaConnection(const AlsaConnection&) = delete;
  AlsaConnection& operator=(const AlsaConnection&) = delete;
  AlsaConnection(AlsaConnection&&) = delete;
  AlsaConnection& operator=(AlsaConnection&&) = delete;
  ~AlsaConnection() override = default;

  int Deliver(std::span<const std::uint8_t> bytes, bool sysex) override;
  int Flush() override;
  void Close() override;

 private:
  AlsaConnection(Sequencer sequencer, Encoder encoder, int sourcePort, int client, int port)
      : sequencer_(std::move(sequencer)),
        encoder_(std::move(encoder)),
        sourcePort_(sourcePort),
        client_(client),
        port_(port) {}
  int Output(snd_seq_event_t* event);

  Sequencer sequencer_;
  Encoder encoder_;
  int sourcePort_;
  int client_;
  int port_;
};

}  // namespace quillplay::midi
