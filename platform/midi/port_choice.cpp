/*
 * Turns what a user typed into the index of one destination, or into a line saying why there is
 * none. ChoosePort runs four kinds of match, strictest first, over the whole list, and the first
 * kind that finds anything settles the result: one hit gives the index, several give an ambiguity.
 * The helpers compare addresses and word the destinations for the problem text. Nothing is kept
 * between calls.
 */
#include "midi/port_choice.h"

#include <algorithm>
#include <array>
#include <functional>

namespace quillplay::midi {
namespace {

using Match = std::function<bool(const DescribedDestination&)>;

bool MatchesAddress(const DescribedDestination& destination, std::string_view wanted) {
  // Without an address a destination can still be chosen, but through the name matches alone.
  if (destination.address.empty()) {
    return false;
  }
  if (destination.address == wanted) {
    return true;
  }
  // "CLIENT NAME:PORT", as aconnect takes it.
  const std::size_t colon = wanted.rfind(':');
  // `wanted` is split at its last colon, so a client name may itself hold colons. For address
  // "20:1" with client "Synth", "Synth:1" splits into "Synth" and "1", and that "1" equals what
  // follows the colon in the address.
  const std::size_t own = destination.address.find(':');
  return colon != std::string_view::npos && !destination.client.empty() &&
         wanted.substr(0, colon) == destination.client &&
         wanted.substr(colon + 1) == std::string_view(destination.address).substr(own + 1);
}

std::string Listing(const std::vector<DescribedDestination>& destinations,
                    const std::vector<std::size_t>& indices) {
  std::string list;
  for (const std::size_t index : indices) {
    list += list.empty() ? "" : ", ";
    list += DescribeDestination(destinations[index]);
  }
  return list;
}

}  // namespace

std::string DescribeDestination(const DescribedDestination& destination) {
  if (destination.address.empty()) {
    return "\"" + destination.name + "\"";
  }
  std::string text = destination.address + " \"" + destination.name + "\"";
  if (!destination.client.empty()) {
    text += " (client \"" + destination.client + "\")";
  }
  return text;
}

PortChoice ChoosePort(const std::vector<DescribedDestination>& destinations,
                      std::string_view wanted, std::string_view what) {
  const std::array<Match, 4> kinds = {
      [&](const DescribedDestination& d) { return MatchesAddress(d, wanted); },
      [&](const DescribedDestination& d) { return d.name == wanted; },
      [&](const DescribedDestination& d) { return !d.client.empty() && d.client == wanted; },
      [&](const DescribedDestination& d) {
        // An empty `wanted` is a prefix of every name, so without this test it would match all
        // destinations.
        return !wanted.empty() &&
               (d.name.starts_with(wanted) || (!d.client.empty() && d.client.starts_with(wanted)));
      },
  };
  std::vector<std::size_t> all(destinations.size());
  for (std::size_t index = 0; index < all.size(); ++index) {
    all[index] = index;
  }
  const std::string quoted = std::string(what) + " \"" + std::string(wanted) + "\"";
  // With ports "Synth" and "Synth 2", `wanted` "Synth" is settled by the exact name; the prefix
  // match, which would find both, is never reached.
  for (const Match& matches : kinds) {
    std::vector<std::size_t> found;
    std::ranges::copy_if(all, std::back_inserter(found),
                         [&](std::size_t index) { return matches(destinations[index]); });
    if (found.size() == 1) {
      return {.index = found.front(), .problem = {}};
    }
    if (found.size() > 1) {
      return {.index = std::nullopt,
              .problem =
                  quoted + " matches " + std::to_string(found.size()) +
                  " destinations: " + Listing(destinations, found) +
                  (destinations[found.front()].address.empty() ? "" : "; give one's client:port")};
    }
  }
  if (destinations.empty()) {
    return {.index = std::nullopt, .problem = quoted + ": there are no MIDI destinations"};
  }
  return {.index = std::nullopt,
          .problem = quoted + " matches no destination; the destinations are: " +
                     Listing(destinations, all)};
}

}  // namespace quillplay::midi
