/*
 * Reads the MIDI destinations, decides which one is played to, and either hands the result to the
 * caller or prints it. Both entry points take the same path: ReadDestinations describes the
 * destinations in the service's order, ChooseDestination gives the program's own pick, and a
 * request, when there is one, replaces that pick through Choose. All picks are indexes into that
 * one order, so nothing on the way may sort or drop entries.
 */
#include "destination_list.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/finish_output.h"
#include "common/printable.h"
#include "common/report.h"
#include "midi/address.h"
#include "midi/port_choice.h"
#include "midiout.h"
#include "platform/midi.h"
#include "platform/strings.h"

namespace quillplay::launcher {
namespace {

// Choose passes on `described` alone, so the placeholder or printable form in `shown` is not what
// a request is matched against.
struct Listed {
  midi::DescribedDestination described;  // as the MIDI service names it, for choosing by name
  std::string shown;                     // the name fit for a line of output
  bool preferred = false;
};

// Preferred by the program's own rule.
Listed Describe(MIDIEndpointRef destination) {
  // These defaults stand when the name cannot be read: the destination still takes its place in
  // the list, with its address and "?", and later indexes do not shift.
  Listed listed{.described = {.address = midi::DestinationAddress(destination),
                              .name = {},
                              .client = midi::DestinationClient(destination)},
                .shown = "?",
                .preferred = NameHasPrefix(destination)};
  CFStringRef name = nullptr;
  if (MIDIObjectGetStringProperty(destination, kMIDIPropertyName, &name) != noErr ||
      name == nullptr) {
    return listed;
  }
  // Each conversion can fail on its own; a null one leaves its default, an empty name for matching
  // or "?" for showing.
  if (const char* utf8 = CFStringGetUTF8(name)) {
    listed.described.name = utf8;
  }
  if (const char* printable = CFStringGetPrintableUTF8(name)) {
    listed.shown = printable;  // as the program shows it
  }
  // The property call hands its caller a reference to the string. It is given up only after both
  // texts are copied into std::string.
  CFRelease(name);
  return listed;
}

// Puts the program's own rule into words from the count alone: 0 tells of the first destination, 1
// gives just the prefix, and 3 ends in ", last of 3 such". It must change together with that rule.
std::string Reason(std::size_t preferredCount) {
  const std::string prefix = "name begins with ";
  if (preferredCount == 0) {
    return std::string("no ") + kDestinationPrefix + ": the first destination";
  }
  if (preferredCount == 1) {
    return prefix + kDestinationPrefix;
  }
  return prefix + kDestinationPrefix + ", last of " + std::to_string(preferredCount) + " such";
}

// The destinations, or nothing when the MIDI service cannot run (it has said why).
std::optional<std::vector<Listed>> ReadDestinations() {
  // The client comes before the count because its failure is what tells a service that cannot run
  // (nothing) from one without destinations (an empty list).
  MIDIClientRef client = 0;
  if (MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client) != noErr) {
    return std::nullopt;
  }
  std::vector<Listed> destinations;
  const ItemCount count = MIDIGetNumberOfDestinations();
  for (ItemCount index = 0; index < count; ++index) {
    destinations.push_back(Describe(MIDIGetDestination(index)));
  }
  return destinations;
}

// Copies in the same order, so the index that ChoosePort returns fits `destinations` as well.
midi::PortChoice Choose(const std::vector<Listed>& destinations, const PortRequest& request) {
  std::vector<midi::DescribedDestination> described;
  described.reserve(destinations.size());
  for (const Listed& each : destinations) {
    described.push_back(each.described);
  }
  return midi::ChoosePort(described, request.port, request.what);
}

}  // namespace

int ChooseTarget(const std::optional<PortRequest>& request, Target* target) {
  const std::optional<std::vector<Listed>> destinations = ReadDestinations();
  if (!destinations) {
    return 1;
  }
  target->destinations.clear();
  for (const Listed& each : *destinations) {
    target->destinations.push_back(each.described);
  }
  // An empty list has no index to pick, so the rule is not asked and `chosen` of a fresh Target
  // stays without a value.
  if (!destinations->empty()) {
    bool matched = false;
    target->chosen = static_cast<std::size_t>(
        ChooseDestination(static_cast<SInt32>(destinations->size()), &matched));
  }
  // A request wins over the pick above. If it names no single destination, the caller gets 1 while
  // *target already holds the list and the program's own pick.
  if (request) {
    const midi::PortChoice choice = Choose(*destinations, *request);
    if (!choice.index) {
      common::Report(choice.problem);
      return 1;
    }
    target->chosen = choice.index;
  }
  return 0;
}

int ListDestinations(const std::optional<PortRequest>& request) {
  const std::optional<std::vector<Listed>> read = ReadDestinations();
  if (!read) {
    return 1;
  }
  const std::vector<Listed>& destinations = *read;
  // Ends here even when there is a request; everything below may rely on at least one destination.
  if (destinations.empty()) {
    std::printf("No MIDI destinations: the program would stop with \"No MIDI Port found\".\n");
    return tools::FinishOutput();
  }
  // Addresses of 5 and 7 characters give a width of 7, so the names line up two spaces after the
  // longest. If every address is empty, the width is 0 and the separator is left out too.
  std::size_t addressWidth = 0;
  std::size_t preferredCount = 0;
  for (const Listed& each : destinations) {
    addressWidth = std::max(addressWidth, each.described.address.size());
    preferredCount += each.preferred ? 1 : 0;
  }
  bool matched = false;
  auto chosen = static_cast<std::size_t>(
      ChooseDestination(static_cast<SInt32>(destinations.size()), &matched));
  std::string reason = Reason(preferredCount);
  if (request) {
    const midi::PortChoice choice = Choose(destinations, *request);
    if (!choice.index) {
      common::Report(choice.problem);
      return 1;
    }
    // Index and reason change together, or the last line would explain a choice that was not made.
    chosen = *choice.index;
    reason = request->reason;
  }
  for (std::size_t index = 0; index < destinations.size(); ++index) {
    const Listed& each = destinations[index];
    std::printf("%c %-*s%s%s\n", index == chosen ? '*' : ' ', static_cast<int>(addressWidth),
                each.described.address.c_str(), addressWidth > 0 ? "  " : "",
                common::InOutputCharset(each.shown).c_str());
  }
  std::printf("* plays to %s (%s)\n", common::InOutputCharset(destinations[chosen].shown).c_str(),
              reason.c_str());
  return tools::FinishOutput();
}

}  // namespace quillplay::launcher
