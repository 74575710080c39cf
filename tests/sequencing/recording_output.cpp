/*
 * Keeps a log per endpoint of what its outputs are handed, in place of real MIDI delivery.
 * OpenOutput finds the endpoint's shared Recording and wraps it in a RecordingOutput, which
 * appends messages, cancels and time grids under one mutex. Tests read copies of the log, which
 * outlives the outputs, so a test that reuses an endpoint has to clear it first.
 */
#include "recording_output.h"

#include <cstdio>
#include <map>

#include "runtime/runtime.h"

namespace quillplay::midi::testing {

void Recording::Add(std::span<const std::uint8_t> message, runtime::Nanos due) {
  std::string hex;
  for (const std::uint8_t byte : message) {
    // Room for a space, two hex digits and the terminator.
    char digits[4];
    (void)std::snprintf(digits, sizeof digits, "%s%02x", hex.empty() ? "" : " ", byte);
    hex += digits;
  }
  const std::lock_guard lock(mutex_);
  // The clock is read under the lock, so entries stand in the order their times were taken. The
  // thread member, left out here, defaults to the id of the calling thread.
  messages_.push_back(Sent{runtime::TheClock().Now(), std::move(hex), due});
}

void Recording::AddCancel() {
  const std::lock_guard lock(mutex_);
  messages_.push_back(Sent{runtime::TheClock().Now(), "cancel", 0});
}

void Recording::AddTimeGrid(runtime::Nanos grid) {
  const std::lock_guard lock(mutex_);
  // The count includes "cancel" entries, since they sit in the same list.
  timeGrids_.push_back({grid, messages_.size()});
}

std::vector<Recording::TimeGrid> Recording::TimeGrids() {
  const std::lock_guard lock(mutex_);
  return timeGrids_;
}

std::vector<Sent> Recording::Messages() {
  const std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> Recording::Hex() {
  std::vector<std::string> hex;
  // Messages takes the lock itself; holding the non-recursive mutex_ here as well would deadlock.
  for (const Sent& sent : Messages()) {
    hex.push_back(sent.hex);
  }
  return hex;
}

void Recording::Clear() {
  const std::lock_guard lock(mutex_);
  messages_.clear();
  timeGrids_.clear();
}

void Recording::Closed() {
  const std::lock_guard lock(mutex_);
  if (print_when_closed_) {
    for (const Sent& sent : messages_) {
      (void)std::fprintf(stderr, "sent %s\n", sent.hex.c_str());
    }
    (void)std::fprintf(stderr, "closed\n");
  }
}

namespace {

class RecordingOutput final : public Output {
 public:
  explicit RecordingOutput(std::shared_ptr<Recording> recording)
      : recording_(std::move(recording)) {}
  RecordingOutput(const RecordingOutput&) = delete;
  RecordingOutput& operator=(const RecordingOutput&) = delete;
  ~RecordingOutput() override { recording_->Closed(); }

  void Send(std::span<const std::uint8_t> message) override { recording_->Add(message); }
  [[nodiscard]] runtime::Nanos Lookahead() const override { return recording_->Lookahead(); }
  void SendAt(std::span<const std::uint8_t> message, runtime::Nanos due) override {
    recording_->Add(message, due);
  }
  void SetTimeGrid(runtime::Nanos grid) override { recording_->AddTimeGrid(grid); }
  void CancelScheduled() override {
    // With no lookahead a cancel leaves no entry, so tests of immediate sending see just the
    // messages.
    if (recording_->Lookahead() > 0) {
      recording_->AddCancel();
    }
  }
  void Drain() override {}
  [[nodiscard]] bool Alive() const override { return true; }

 private:
  std::shared_ptr<Recording> recording_;
};

}  // namespace

std::shared_ptr<Recording> RecordingOf(MIDIEndpointRef endpoint) {
  static std::mutex mutex;
  static std::map<MIDIEndpointRef, std::shared_ptr<Recording>> recordings;
  const std::lock_guard lock(mutex);
  // A new endpoint gets a null entry, filled below; later calls return the same object, which is
  // how a test and the outputs come to share it.
  auto& recording = recordings[endpoint];
  if (!recording) {
    recording = std::make_shared<Recording>();
  }
  return recording;
}

}  // namespace quillplay::midi::testing

namespace quillplay::midi {

OSStatus OpenOutput(MIDIEndpointRef destination, std::shared_ptr<Output>* output) {
  // A refused endpoint leaves *output as it was.
  if (destination < 1 || destination > 8) {
    return kMIDIObjectNotFound;
  }
  *output = std::make_shared<testing::RecordingOutput>(testing::RecordingOf(destination));
  return noErr;
}

// A recording delivers as it is handed a message: its last reference never waits. The platform's
// declaration takes the reference by value, to keep it.
void HoldUntilShutdown(std::shared_ptr<Output> /*output*/) {}  // NOLINT(*-unnecessary-value-param)

}  // namespace quillplay::midi
