// The C-style MIDI calls: no exception crosses them.
#include <cstring>
#include <string>

#include "common/guard.h"
#include "midi/address.h"
#include "midi/output.h"
#include "midi/service.h"
#include "platform/midi.h"
#include "runtime/runtime.h"

// Forwards each call to the service that Midi() returns, inside a guard that turns an exception
// into an ordinary result: a status from Guarded, or the fallback given to GuardedOr. The property
// calls first check which property is asked for, and reach the service only for the one they
// handle. The functions in quillplay::midi give the platform's own code the same guarded way in.
const CFStringRef kMIDIPropertyName = CFSTR("name");
const CFStringRef kMIDIPropertyMaxSysExSpeed = CFSTR("maxSysExSpeed");

namespace {

using quillplay::common::Guarded;
using quillplay::common::GuardedOr;
using quillplay::runtime::Midi;

bool IsProperty(CFStringRef property, CFStringRef known) {
  // The constant itself matches by pointer; a separately made string reading "name" matches by its
  // text below.
  if (property == known) {
    return true;
  }
  const char* text = CFStringGetUTF8(property);
  // A property without UTF-8 text matches nothing, and strcmp never gets its null pointer.
  return text != nullptr && std::strcmp(text, CFStringGetUTF8(known)) == 0;
}

}  // namespace

// The callback and its context go no further than here, so the service cannot notify the client
// through them.
OSStatus MIDIClientCreate(CFStringRef name, MIDINotifyProc /*notifyProc*/, void* /*notifyRefCon*/,
                          MIDIClientRef* outClient) {
  return Guarded([&] { return Midi().CreateClient(name, outClient); });
}

// On an exception the count is 0, so a caller looping over the indexes simply finds no
// destination.
ItemCount MIDIGetNumberOfDestinations() {
  return GuardedOr<ItemCount>(0, [] { return Midi().DestinationCount(); });
}

MIDIEndpointRef MIDIGetDestination(ItemCount index) {
  return GuardedOr<MIDIEndpointRef>(0, [&] { return Midi().Destination(index); });
}

OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef propertyID,
                                     CFStringRef* str) {
  return Guarded([&] {
    if (!IsProperty(propertyID, kMIDIPropertyName)) {
      // Returned before the service is called, so *str stays as the caller left it.
      return kMIDIUnknownProperty;
    }
    return Midi().Name(object, str);
  });
}

OSStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32 value) {
  return Guarded([&] {
    if (!IsProperty(propertyID, kMIDIPropertyMaxSysExSpeed)) {
      return kMIDIUnknownProperty;
    }
    return Midi().SetMaxSysExSpeed(object, value);
  });
}

OSStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID,
                                      SInt32* outValue) {
  return Guarded([&] {
    if (!IsProperty(propertyID, kMIDIPropertyMaxSysExSpeed)) {
      return kMIDIUnknownProperty;
    }
    return Midi().MaxSysExSpeed(object, outValue);
  });
}

namespace quillplay::midi {

OSStatus OpenOutput(MIDIEndpointRef destination, std::shared_ptr<Output>* output) {
  return common::Guarded([&] { return Midi().Open(destination, output); });
}

void HoldUntilShutdown(std::shared_ptr<Output> output) {
  common::GuardedOr(false, [&] {
    Midi().Hold(std::move(output));
    // Only gives GuardedOr a value to return; the result is discarded, so a caller does not learn
    // that holding failed.
    return true;
  });
}

std::string DestinationAddress(MIDIEndpointRef destination) {
  return common::GuardedOr<std::string>({}, [&] { return Midi().Address(destination); });
}

std::string DestinationClient(MIDIEndpointRef destination) {
  return common::GuardedOr<std::string>({}, [&] { return Midi().ClientName(destination); });
}

}  // namespace quillplay::midi
