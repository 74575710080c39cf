// The C-style MIDI calls: no exception crosses them.
#include <cstring>
#include <string>

#include "midi/address.h"
#include "midi/output.h"
#include "midi/service.h"
#include "platform/midi.h"
#include "runtime/guard.h"

const CFStringRef kMIDIPropertyName = CFSTR("name");
const CFStringRef kMIDIPropertyMaxSysExSpeed = CFSTR("maxSysExSpeed");

namespace {

using quillplay::midi::Service;
using quillplay::runtime::Guarded;
using quillplay::runtime::GuardedOr;

// Equal pointers settle the usual case of a caller passing the constant itself. Otherwise the text
// decides, so a string the caller built as "name" matches too; one that yields no text matches
// nothing, and the null check keeps it from strcmp.
bool IsProperty(CFStringRef property, CFStringRef known) {
  if (property == known) {
    return true;
  }
  const char* text = CFStringGetUTF8(property);
  return text != nullptr && std::strcmp(text, CFStringGetUTF8(known)) == 0;
}

}  // namespace

// The notification callback and its context are ignored: a client created here is not registered
// for any.
OSStatus MIDIClientCreate(CFStringRef name, MIDINotifyProc /*notifyProc*/, void* /*notifyRefCon*/,
                          MIDIClientRef* outClient) {
  return Guarded([&] { return Service::Instance().CreateClient(name, outClient); });
}

ItemCount MIDIGetNumberOfDestinations() {
  // The fallback of 0 reads the same as an empty list, so a caller cannot tell a failure from
  // having no destinations.
  return GuardedOr<ItemCount>(0, [] { return Service::Instance().DestinationCount(); });
}

MIDIEndpointRef MIDIGetDestination(ItemCount index) {
  return GuardedOr<MIDIEndpointRef>(0, [&] { return Service::Instance().Destination(index); });
}

OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef propertyID,
                                     CFStringRef* str) {
  return Guarded([&] {
    // The key is checked before the service is asked, so an unknown property leaves *str untouched
    // whatever the object is.
    if (!IsProperty(propertyID, kMIDIPropertyName)) {
      return kMIDIUnknownProperty;
    }
    return Service::Instance().Name(object, str);
  });
}

OSStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32 value) {
  return Guarded([&] {
    if (!IsProperty(propertyID, kMIDIPropertyMaxSysExSpeed)) {
      return kMIDIUnknownProperty;
    }
    return Service::Instance().SetMaxSysExSpeed(object, value);
  });
}

OSStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID,
                                      SInt32* outValue) {
  return Guarded([&] {
    if (!IsProperty(propertyID, kMIDIPropertyMaxSysExSpeed)) {
      return kMIDIUnknownProperty;
    }
    return Service::Instance().MaxSysExSpeed(object, outValue);
  });
}

namespace quillplay::midi {

OSStatus OpenOutput(MIDIEndpointRef destination, std::shared_ptr<Output>* output) {
  return runtime::Guarded([&] { return Service::Instance().Open(destination, output); });
}

void HoldUntilShutdown(std::shared_ptr<Output> output) {
  // Hold's result is not used, but GuardedOr needs a value to return, hence the dummy bool. The
  // shared pointer is moved on, so this function keeps no reference of its own.
  runtime::GuardedOr(false, [&] {
    Service::Instance().Hold(std::move(output));
    return true;
  });
}

// An empty string can mean a failure as well as a backend that has no addresses.
std::string DestinationAddress(MIDIEndpointRef destination) {
  return runtime::GuardedOr<std::string>({},
                                         [&] { return Service::Instance().Address(destination); });
}

std::string DestinationClient(MIDIEndpointRef destination) {
  return runtime::GuardedOr<std::string>(
      {}, [&] { return Service::Instance().ClientName(destination); });
}

}  // namespace quillplay::midi
