// A stand-in for the MIDI service's outputs: endpoints 1 to 8 exist, and what is sent to each is
// recorded with the runtime clock's time of its Send.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/output.h"
#include "runtime/clock.h"

namespace quillplay::midi::testing {

struct Sent {
  runtime::Nanos when = 0;
  std::string hex;  // "90 3c 40"
};

// What one endpoint received, shared by its outputs and the test.
class Recording {
 public:
  void Add(std::span<const std::uint8_t> message);
  std::vector<Sent> Messages();
  std::vector<std::string> Hex();
  void Clear();
  // Print every message to standard error when the last output closes, for a child process's
  // parent to read.
  void PrintWhenClosed() { print_when_closed_ = true; }
  void Closed();

 private:
  std::mutex mutex_;
  std::vector<Sent> messages_;
  bool print_when_closed_ = false;
};

inline constexpr MIDIEndpointRef kUnknownEndpoint = 99;

std::shared_ptr<Recording> RecordingOf(MIDIEndpointRef endpoint);

}  // namespace quillplay::midi::testing
