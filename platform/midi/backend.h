// What a MIDI backend offers the service: a list of destinations and connections to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "platform/types.h"

namespace quillplay::midi {

// One open connection to a destination, used by its output's sender thread alone.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // Delivers one whole message, or one piece of a SysEx when `sysex` is set, waiting while the
  // destination cannot take more; never ahead of what was scheduled before it. Returns 0, or an
  // errno value when the destination has gone away.
  virtual int Deliver(std::span<const std::uint8_t> bytes, bool sysex) = 0;

  // Whether Schedule may be called: the destination's own system delivers short messages at their
  // time, from a timer of its own, more precisely than a thread of ours can.
  [[nodiscard]] virtual bool CanSchedule() const { return false; }

  // Hands over a short message to be delivered at `due` on the monotonic clock (at once when that
  // has passed), after everything handed over before it. Returns 0 or an errno value.
  virtual int Schedule(std::span<const std::uint8_t> bytes, runtime::Nanos /*due*/) {
    return Deliver(bytes, false);
  }

  // Where what Schedule was handed may wait in the destination's system, which tells no one when
  // the destination goes away meanwhile: the connection then calls `wake`, from any thread, until
  // it is destroyed. Called once, before anything is delivered.
  virtual void WakeWhenGone(const std::function<void()>& /*wake*/) {}
  // Returns 0, or an errno value when the destination has gone away.
  virtual int Watch() { return 0; }

  // As Output::SetTimeGrid, for what Schedule is handed from now on.
  virtual void SetTimeGrid(runtime::Nanos /*grid*/) {}

  // Withdraws what Schedule handed over and was not yet delivered, and delivers at once its
  // note-offs of notes that have begun.
  virtual void Unschedule() {}

  // Waits until the destination has taken everything delivered. Returns 0 or an errno value.
  virtual int Flush() = 0;

  // Ends the connection cleanly. Not called once the destination has gone away.
  virtual void Close() = 0;
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // The destinations' names, in a stable order; a destination is known by its index here.
  virtual std::vector<std::string> ListDestinations() = 0;

  // Names this program's client; kMIDIServerStartErr where the backend cannot run.
  virtual OSStatus CreateClient(const std::string& name) = 0;

  // Opens a connection to a listed destination. A failure is reported on standard error.
  virtual OSStatus Connect(std::size_t destination, std::unique_ptr<Connection>* connection) = 0;

  // Where a listed destination lives in the backend's own terms ("client:port" on the ALSA
  // sequencer), for showing to people; empty where the backend has no such address.
  [[nodiscard]] virtual std::string Address(std::size_t /*destination*/) const { return {}; }

  // The name of the client a listed destination belongs to; empty where the backend has none.
  [[nodiscard]] virtual std::string ClientName(std::size_t /*destination*/) const { return {}; }

  // What names a listed destination across processes, for the lock that keeps two runs of this
  // program from sending to it at once; empty for one that nothing can be spoiled in.
  virtual std::string Identity(std::size_t destination) = 0;

  // The other programs already sending to a listed destination, one name each; empty where the
  // backend cannot tell.
  virtual std::vector<std::string> OtherSenders(std::size_t /*destination*/) { return {}; }

  // Told each time a destination's maximum SysEx speed is set.
  virtual void SysExSpeedSet(std::size_t /*destination*/, SInt32 /*speed*/) {}
};

}  // namespace quillplay::midi
