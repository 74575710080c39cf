// `quillplay --list`: the destinations as the program sees them, and the one it would play to.
#pragma once

#include <optional>
#include <string>

namespace quillplay::launcher {

// A destination named by the user, and where the name came from ("chosen by --port").
struct PortRequest {
  std::string port;
  std::string reason;
};

// Prints the list on standard output. Returns the exit status: 1 when the MIDI service cannot run
// (it has said why on standard error), the list cannot be written, or `request` names no single
// destination (one line on standard error says why and lists them).
int ListDestinations(const std::optional<PortRequest>& request);

// Whether `request` names exactly one destination; otherwise false after one line on standard
// error, before anything is sent.
bool PortIsPresent(const PortRequest& request);

}  // namespace quillplay::launcher
