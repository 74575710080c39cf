/*
 * Finds the ALSA sequencer ports that can be written to and opens connections to them.
 * ListDestinations fills a sorted table of ports, and the other methods take a position in that
 * table, so it must run first and a new listing may renumber everything. One sequencer handle
 * serves the queries, while each connection opens handles of its own. If that handle could not be
 * opened, listings are empty and CreateClient reports the failure.
 */
#include "midi/alsa/backend.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "midi/alsa/connection.h"
#include "midi/alsa/sequencer.h"
#include "midi/diagnostic.h"
#include "platform/midi.h"

namespace quillplay::midi {
namespace {

// The client's name until MIDIClientCreate gives one.
constexpr const char* kDefaultClientName = "Quillplay";

class AlsaBackend final : public Backend {
 public:
  // Opening may leave sequencer_ empty without failing construction, so methods that use the
  // handle test it first. The clock is held by reference and must outlive the backend.
  explicit AlsaBackend(runtime::Clock& clock)
      : clock_(clock),
        sequencer_(OpenSequencer(kDefaultClientName)),
        clientName_(kDefaultClientName) {}

  std::vector<std::string> ListDestinations() override {
    // Emptied before the handle is tested, so a position from an earlier listing cannot find an
    // old port; at() throws instead.
    ports_.clear();
    if (!sequencer_) {
      return {};
    }
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const int self = snd_seq_client_id(sequencer_.get());
    // Each query moves on to the next higher number than the one in the record, so -1 starts
    // before the first client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(sequencer_.get(), client) >= 0) {
      const int id = snd_seq_client_info_get_client(client);
      if (id == SND_SEQ_CLIENT_SYSTEM || id == self) {
        continue;
      }
      snd_seq_port_info_set_client(port, id);
      // Starts again for each client; otherwise the search would go on from the last port number
      // of the client before.
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(sequencer_.get(), port) >= 0) {
        constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        const unsigned caps = snd_seq_port_info_get_capability(port);
        // Both write bits are needed, since a connection subscribes to the port as well as writing
        // to it. This also leaves out our own connections' ports: the source port is only
        // readable, and the watch port is marked as not exported.
        if ((caps & kWritable) == kWritable && (caps & SND_SEQ_PORT_CAP_NO_EXPORT) == 0) {
          // The names point into records that the next query overwrites, so they are copied into
          // strings here.
          ports_.push_back({.address = *snd_seq_port_info_get_addr(port),
                            .name = snd_seq_port_info_get_name(port),
                            .client = snd_seq_client_info_get_name(client)});
        }
      }
    }
    // Compares numbers, not text: 20:0 comes before 128:0, though as strings it would come after.
    std::ranges::sort(ports_, [](const Port& a, const Port& b) {
      return std::tie(a.address.client, a.address.port) <
             std::tie(b.address.client, b.address.port);
    });
    std::vector<std::string> names;
    names.reserve(ports_.size());
    // Equal names are kept, so that position i here stays position i in ports_.
    for (const Port& each : ports_) {
      names.push_back(each.name);
    }
    return names;
  }

  OSStatus CreateClient(const std::string& name) override {
    if (!sequencer_) {
      return kMIDIServerStartErr;
    }
    if (const int error = snd_seq_set_client_name(sequencer_.get(), name.c_str()); error < 0) {
      Report(AlsaFailure("cannot name the ALSA sequencer client", error));
      return kMIDIServerStartErr;
    }
    // Stored only once the rename has worked. Connections opened from now on carry the new name;
    // those already open keep theirs.
    clientName_ = name;
    return noErr;
  }

  // Built from the address, as in "alsa:128:0", so two ports of the same name stay distinct.
  std::string Identity(std::size_t destination) override { return "alsa:" + Address(destination); }

  // The ports subscribed to write to it, as `aconnect -l` lists them under "Connected From".
  std::vector<std::string> OtherSenders(std::size_t destination) override {
    std::vector<std::string> senders;
    if (!sequencer_) {
      return senders;
    }
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_client_info_alloca(&client);
    snd_seq_query_subscribe_set_root(query, &ports_.at(destination).address);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index(query, 0);
    while (snd_seq_query_port_subscribers(sequencer_.get(), query) >= 0) {
      const snd_seq_addr_t* sender = snd_seq_query_subscribe_get_addr(query);
      // Stands in when the client's name cannot be read, for instance because it has just left:
      // "client 128 (128:0)".
      std::string name = "client " + std::to_string(sender->client);
      if (snd_seq_get_any_client_info(sequencer_.get(), sender->client, client) >= 0) {
        name = snd_seq_client_info_get_name(client);
      }
      senders.push_back(name + " (" + std::to_string(sender->client) + ":" +
                        std::to_string(sender->port) + ")");
      // The query answers for one index at a time; without this step the loop would get the same
      // subscriber for ever.
      snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
    return senders;
  }

  // On failure the caller's pointer is left as it was, as Open sets it only at the end.
  OSStatus Connect(std::size_t destination, std::unique_ptr<Connection>* connection) override {
    const Port& port = ports_.at(destination);
    return AlsaConnection::Open(clock_, clientName_, port.name, port.address, connection);
  }

  [[nodiscard]] std::string Address(std::size_t destination) const override {
    const snd_seq_addr_t& address = ports_.at(destination).address;
    return std::to_string(address.client) + ":" + std::to_string(address.port);
  }

  // The name as it was at the last listing; the sequencer is not asked again.
  [[nodiscard]] std::string ClientName(std::size_t destination) const override {
    return ports_.at(destination).client;
  }

 private:
  struct Port {
    snd_seq_addr_t address;
    std::string name;
    std::string client;
  };

  runtime::Clock& clock_;
  Sequencer sequencer_;  // lists the destinations; each output has a handle of its own
  std::string clientName_;
  std::vector<Port> ports_;
};

}  // namespace

std::unique_ptr<Backend> MakeAlsaBackend(runtime::Clock& clock) {
  return std::make_unique<AlsaBackend>(clock);
}

}  // namespace quillplay::midi
