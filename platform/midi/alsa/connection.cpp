#include "midi/alsa/connection.h"

#include <cerrno>
#include <utility>

#include "midi/diagnostic.h"
#include "midi/message.h"
#include "platform/midi.h"
#include "runtime/clock.h"

namespace quillplay::midi {
namespace {

// libasound's output buffer and the kernel's pool for this client, sized for a few SysEx pieces:
// an event of ours never waits behind more than that.
constexpr std::size_t kOutputBufferBytes = 4 * (sizeof(snd_seq_event_t) + kSysExPieceBytes);
constexpr std::size_t kOutputPoolEvents = 64;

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
  // The sequencer numbers ports within a client in a byte (snd_seq_addr_t); its calls take ints.
  connection->reset(new AlsaConnection(clock, std::move(sequencer), std::move(encoder),
                                       static_cast<std::uint8_t>(sourcePort), destination));
  return noErr;
}

int AlsaConnection::Output(snd_seq_event_t* event) {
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

int AlsaConnection::Deliver(std::span<const std::uint8_t> bytes, bool sysex) {
  snd_seq_event_t event{};
  if (sysex) {
    if (bytes.size() > kSysExPieceBytes) {
      return EMSGSIZE;
    }
    // snd_seq_ev_set_sysex without its int-to-byte conversions: a cleared event has no other
    // length flag to take off.
    snd_seq_ev_clear(&event);
    event.type = SND_SEQ_EVENT_SYSEX;
    event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    event.data.ext.len = static_cast<unsigned int>(bytes.size());
    // libasound only reads the data, though its field is not const.
    event.data.ext.ptr = const_cast<std::uint8_t*>(bytes.data());  // NOLINT(*-const-cast)
    return Output(&event);
  }
  // Each message is whole, so the encoder starts afresh and carries no running status across.
  snd_midi_event_reset_encode(encoder_.get());
  for (const std::uint8_t byte : bytes) {
    snd_seq_ev_clear(&event);
    if (snd_midi_event_encode_byte(encoder_.get(), byte, &event) == 1) {
      if (const int error = Output(&event); error != 0) {
        return error;
      }
    }
  }
  return 0;
}

int AlsaConnection::Flush() {
  if (const int error = snd_seq_drain_output(sequencer_.get()); error < 0) {
    return -error;
  }
  // Direct events are delivered as they are written; this waits for anything the kernel still
  // holds.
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
