// The MIDI service's state: the chosen backend, the snapshot of destinations, their properties and
// the outputs open to them. One instance, made on first use.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/backend.h"
#include "midi/output.h"
#include "platform/midi.h"

namespace quillplay::midi {

class Service {
 public:
  static Service& Instance();

  OSStatus CreateClient(CFStringRef name, MIDIClientRef* client);
  ItemCount DestinationCount();
  MIDIEndpointRef Destination(ItemCount index);
  OSStatus Name(MIDIObjectRef object, CFStringRef* name);
  OSStatus SetMaxSysExSpeed(MIDIObjectRef object, SInt32 speed);
  OSStatus MaxSysExSpeed(MIDIObjectRef object, SInt32* speed);
  OSStatus Open(MIDIEndpointRef destination, std::shared_ptr<Output>* output);

 private:
  struct DestinationEntry {
    std::string name;
    // Shared with the destination's output, whose sender reads it for every SysEx piece.
    std::shared_ptr<std::atomic<SInt32>> maxSysExSpeed;
    std::weak_ptr<Output> output;
  };

  Service();
  DestinationEntry* FindDestination(MIDIObjectRef object);
  const std::string* FindClient(MIDIObjectRef object);

  std::mutex mutex_;
  std::unique_ptr<Backend> backend_;  // null when the chosen backend is unknown
  std::vector<DestinationEntry> destinations_;
  std::vector<std::string> clients_;
};

}  // namespace quillplay::midi
