#include "destination_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/finish_output.h"
#include "midi/address.h"
#include "platform/midi.h"
#include "platform/strings.h"

namespace quillplay::launcher {
namespace {

// The program's own rule: the last destination whose name begins with this, else the first.
constexpr char kPreferredPrefix[] = "Quillmarsh";

struct Listed {
  std::string address;
  std::string name;  // as shown: control characters replaced
  bool preferred = false;
};

// Read as the program reads it: a name without a Mac OS Roman form never matches.
Listed Describe(MIDIEndpointRef destination) {
  Listed listed{.address = midi::DestinationAddress(destination), .name = "?", .preferred = false};
  CFStringRef name = nullptr;
  if (MIDIObjectGetStringProperty(destination, kMIDIPropertyName, &name) != noErr ||
      name == nullptr) {
    return listed;
  }
  const char* roman = CFStringGetCStringPtr(name, kCFStringEncodingMacRoman);
  listed.preferred =
      roman != nullptr && std::strncmp(roman, kPreferredPrefix, sizeof kPreferredPrefix - 1) == 0;
  if (const char* utf8 = CFStringGetUTF8(name)) {
    listed.name = utf8;
    for (char& c : listed.name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        c = '?';
      }
    }
  }
  CFRelease(name);
  return listed;
}

std::string Reason(std::size_t preferredCount) {
  const std::string prefix = "name begins with ";
  if (preferredCount == 0) {
    return std::string("no ") + kPreferredPrefix + ": the first destination";
  }
  if (preferredCount == 1) {
    return prefix + kPreferredPrefix;
  }
  return prefix + kPreferredPrefix + ", last of " + std::to_string(preferredCount) + " such";
}

}  // namespace

int ListDestinations() {
  MIDIClientRef client = 0;
  if (MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client) != noErr) {
    return 1;
  }
  std::vector<Listed> destinations;
  std::size_t addressWidth = 0;
  std::size_t chosen = 0;
  std::size_t preferredCount = 0;
  const ItemCount count = MIDIGetNumberOfDestinations();
  for (ItemCount index = 0; index < count; ++index) {
    destinations.push_back(Describe(MIDIGetDestination(index)));
    addressWidth = std::max(addressWidth, destinations.back().address.size());
    if (destinations.back().preferred) {
      chosen = destinations.size() - 1;
      ++preferredCount;
    }
  }
  if (destinations.empty()) {
    std::printf("No MIDI destinations: the program would stop with \"No MIDI Port found\".\n");
    return tools::FinishOutput();
  }
  for (std::size_t index = 0; index < destinations.size(); ++index) {
    const Listed& each = destinations[index];
    std::printf("%c %-*s%s%s\n", index == chosen ? '*' : ' ', static_cast<int>(addressWidth),
                each.address.c_str(), addressWidth > 0 ? "  " : "", each.name.c_str());
  }
  std::printf("* plays to %s (%s)\n", destinations[chosen].name.c_str(),
              Reason(preferredCount).c_str());
  return tools::FinishOutput();
}

}  // namespace quillplay::launcher
