// `quillplay --list`: the destinations as the program sees them, and the one it would play to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "midi/port_choice.h"

namespace quillplay::launcher {

// A destination named by the user, and where the name came from: the reason --list gives ("chosen
// by --port") and how a problem names it ("--port").
struct PortRequest {
  std::string port;
  std::string reason;
  std::string what;
};

// The destinations, and the one the program will play to: the one `request` names, else by the
// program's own rule; none when there are no destinations.
struct Target {
  std::vector<midi::DescribedDestination> destinations;
  std::optional<std::size_t> chosen;
};

// Prints the list on standard output. Returns the exit status: 1 when the MIDI service cannot run
// (it has said why on standard error), the list cannot be written, or `request` names no single
// destination (one line on standard error says why and lists them).
int ListDestinations(const std::optional<PortRequest>& request);

// Fills *target. Returns 0, or 1 after one line on standard error when the MIDI service cannot run
// or `request` names no single destination.
int ChooseTarget(const std::optional<PortRequest>& request, Target* target);

}  // namespace quillplay::launcher
