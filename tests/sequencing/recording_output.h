// A stand-in for the MIDI service's outputs: endpoints 1 to 8 exist, and what is sent to each is
// recorded with the runtime clock's time of its Send (and the due time given to SendAt).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "midi/output.h"

namespace quillplay::midi::testing {

struct Sent {
  runtime::Nanos when = 0;
  std::string hex;         // "90 3c 40", or "cancel" for CancelScheduled
  runtime::Nanos due = 0;  // given to SendAt; 0 for Send
  std::thread::id thread = std::this_thread::get_id();  // the sending thread
};

// What one endpoint received, shared by its outputs and the test.
class Recording {
 public:
  void Add(std::span<const std::uint8_t> message, runtime::Nanos due = 0);
  void AddCancel();
  struct TimeGrid {
    runtime::Nanos grid;
    std::size_t messagesBefore;  // how many had been sent when it was set
  };
  void AddTimeGrid(runtime::Nanos grid);
  std::vector<TimeGrid> TimeGrids();
  // The lookahead the endpoint's outputs ask for; 0 until set.
  void SetLookahead(runtime::Nanos lookahead) { lookahead_ = lookahead; }
  [[nodiscard]] runtime::Nanos Lookahead() const { return lookahead_; }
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
  std::vector<TimeGrid> timeGrids_;
  bool print_when_closed_ = false;
  std::atomic<runtime::Nanos> lookahead_{0};
};

inline constexpr MIDIEndpointRef kUnknownEndpoint = 99;

std::shared_ptr<Recording> RecordingOf(MIDIEndpointRef endpoint);

}  // namespace quillplay::midi::testing
