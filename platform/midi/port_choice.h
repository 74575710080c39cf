// Choosing one destination by what a user types: an ALSA "client:port", a port name or a client
// name, as `aconnect -o` shows them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillplay::midi {

// A destination as a person sees it; address and client are empty where the backend has none.
struct DescribedDestination {
  std::string address;  // "client:port"
  std::string name;     // the port's name
  std::string client;   // the client's name
};

struct PortChoice {
  std::optional<std::size_t> index;  // into the destinations given, when exactly one matches
  std::string problem;               // otherwise one line saying why, listing the destinations
};

// The first kind of match that any destination has wins: the address (or "CLIENT NAME:PORT"), then
// the port's exact name, then the client's exact name, then a port or client name that begins with
// `wanted`. Two destinations of the winning kind are ambiguous. The problem names the choice as
// `what` "WANTED".
PortChoice ChoosePort(const std::vector<DescribedDestination>& destinations,
                      std::string_view wanted, std::string_view what = "--port");

// "20:0 Quillmarsh MIDI 1 (client Quillmarsh)", or the bare name where there is no address.
std::string DescribeDestination(const DescribedDestination& destination);

// The variable through which a choice reaches the MIDI service of the program.
constexpr const char* kPortVariable = "QUILLPLAY_PORT";

}  // namespace quillplay::midi
