// The MIDI service's state: the chosen backend, the snapshot of destinations, their properties and
// the outputs open to them. One instance, in the platform runtime; the backend is chosen and the
// snapshot taken by the first call that asks for either.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "common/unique_fd.h"
#include "midi/backend.h"
#include "midi/output.h"
#include "midi/user_limits.h"
#include "platform/midi.h"

namespace quillplay::midi {

class Service {
 public:
  explicit Service(runtime::Clock& clock) : clock_(clock) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() = default;

  OSStatus CreateClient(CFStringRef name, MIDIClientRef* client);
  ItemCount DestinationCount();
  MIDIEndpointRef Destination(ItemCount index);
  OSStatus Name(MIDIObjectRef object, CFStringRef* name);
  std::string Address(MIDIEndpointRef destination);
  std::string ClientName(MIDIEndpointRef destination);
  OSStatus SetMaxSysExSpeed(MIDIObjectRef object, SInt32 speed);
  OSStatus MaxSysExSpeed(MIDIObjectRef object, SInt32* speed);
  OSStatus Open(MIDIEndpointRef destination, std::shared_ptr<Output>* output);

  // Called while the outputs deliver their last, with what is left and whether the SysEx is
  // being given up already; it waits a moment (a tenth of a second or so) and returns true when
  // the user asks to give the SysEx up.
  using DeliveryWatch = std::function<bool(const Backlog& left, bool abandoning)>;

  // Closes every open output and waits until each has delivered what it was handed, within the
  // bound a close sets; `watch`, where given, follows it and may give the SysEx up. The outputs
  // held (Hold) go once delivered.
  void DrainOutputs(const DeliveryWatch& watch = {});

  // Keeps `output` until DrainOutputs (see HoldUntilShutdown).
  void Hold(std::shared_ptr<Output> output);

  // False once an output did not deliver what it was handed: its destination went away, or was
  // too slow for its SysEx at the end. A SysEx the user gave up (DeliveryWatch) counts as
  // delivered.
  [[nodiscard]] bool AllDelivered() const;

 private:
  struct DestinationEntry {
    std::size_t backendIndex = 0;
    std::string name;
    SInt32 maxSysExSpeedSet = 0;  // the property, as last set
    // What the output paces at: the property, or the user's limit where lower. Shared with the
    // destination's output, whose sender reads it for every SysEx piece.
    std::shared_ptr<std::atomic<SInt32>> maxSysExSpeed;
    std::weak_ptr<Output> output;
    common::UniqueFd lock;  // held from the first output to it until the process ends
  };

  void StartLocked();  // chooses the backend and takes the snapshot, once
  // The backend's destinations to offer: all, or the one a user chose by name.
  std::vector<std::size_t> OfferedLocked(const std::vector<std::string>& names);
  [[nodiscard]] SInt32 Paced(SInt32 speed) const;
  DestinationEntry* FindDestination(MIDIObjectRef object);
  const std::string* FindClient(MIDIObjectRef object);

  runtime::Clock& clock_;  // for the backend and the outputs
  std::mutex mutex_;
  bool started_ = false;
  std::unique_ptr<Backend> backend_;  // null when the chosen backend is unknown
  UserLimits limits_;
  std::vector<DestinationEntry> destinations_;
  std::vector<std::string> clients_;
  std::vector<std::shared_ptr<Output>> held_;

  // Shared with every output, which sets it from its sender thread.
  const std::shared_ptr<std::atomic<bool>> undelivered_ =
      std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quillplay::midi
