// Lists the MIDI destinations as the platform sees them, one "INDEX<TAB>NAME" line each, after
// creating a client the way the application does; with --addresses,
// "INDEX<TAB>CLIENT:PORT<TAB>NAME" with the address that quillplay --list shows.
#include <cstdio>
#include <cstring>
#include <string>

#include "midi/address.h"
#include "platform/midi.h"
#include "platform/strings.h"

int main(int argc, char** argv) {
  const bool addresses = argc > 1 && std::strcmp(argv[1], "--addresses") == 0;
  MIDIClientRef client = 0;
  if (const OSStatus status = MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client);
      status != noErr) {
    (void)std::fprintf(stderr, "alsa_vm_lister: MIDIClientCreate failed: %d\n", status);
    return 1;
  }
  const ItemCount count = MIDIGetNumberOfDestinations();
  for (ItemCount index = 0; index < count; ++index) {
    CFStringRef name = nullptr;
    const OSStatus status =
        MIDIObjectGetStringProperty(MIDIGetDestination(index), kMIDIPropertyName, &name);
    if (status != noErr) {
      (void)std::fprintf(stderr, "alsa_vm_lister: no name for destination %zu: %d\n", index,
                         status);
      return 1;
    }
    if (addresses) {
      const std::string address = quillplay::midi::DestinationAddress(MIDIGetDestination(index));
      (void)std::printf("%zu\t%s\t%s\n", index, address.c_str(), CFStringGetUTF8(name));
    } else {
      (void)std::printf("%zu\t%s\n", index, CFStringGetUTF8(name));
    }
    CFRelease(name);
  }
  return 0;
}
