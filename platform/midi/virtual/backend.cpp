/*
 * Offers destinations listed in an environment variable, each of which may write to a log file
 * instead of reaching an instrument. The list is parsed once, at construction, and its order gives
 * the indices that the other methods take. Connect opens the log and hands it to the new
 * connection, while the backend keeps just a weak reference. A speed set while a log is open goes
 * straight into it; otherwise it waits for the next Connect.
 */
#include "midi/virtual/backend.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "midi/virtual/connection.h"
#include "midi/virtual/entries.h"
#include "midi/virtual/log.h"
#include "midi/virtual/other_writers.h"

namespace quillplay::midi {
namespace {

class VirtualBackend final : public Backend {
 public:
  explicit VirtualBackend(runtime::Clock& clock) : clock_(clock) {
    const char* listed =
        std::getenv("QUILLPLAY_VIRTUAL_DESTINATIONS");  // NOLINT(concurrency-mt-unsafe)
    for (VirtualEntry& entry : ParseVirtualEntries(listed != nullptr ? listed : "")) {
      Destination& destination = destinations_.emplace_back();
      destination.entry = std::move(entry);
    }
  }

  std::vector<std::string> ListDestinations() override {
    std::vector<std::string> names;
    names.reserve(destinations_.size());
    for (const Destination& destination : destinations_) {
      names.push_back(destination.entry.name);
    }
    return names;
  }

  OSStatus CreateClient(const std::string& /*name*/) override { return noErr; }

  OSStatus Connect(std::size_t index, std::unique_ptr<Connection>* connection) override {
    // The vector does not change after construction, so this reference stays valid and the entry
    // can be read without the lock. An index out of range throws.
    Destination& destination = destinations_.at(index);
    const std::lock_guard lock(mutex_);
    std::shared_ptr<VirtualLog> log;
    if (!destination.entry.logPath.empty()) {
      std::unique_ptr<VirtualLog> opened;
      // A failed open returns before any state changes: the waiting speeds are kept, and the next
      // attempt still counts as the first.
      if (const OSStatus status = VirtualLog::Open(
              destination.entry.name, destination.entry.logPath, !destination.logStarted, &opened);
          status != noErr) {
        return status;
      }
      log = std::move(opened);
      destination.logStarted = true;
      log->WriteLine("# destination " + destination.entry.name);
      // Speeds set before the connection are written in the order they were set, after the
      // destination's line: 3125 and then 1000 give two lines. Clearing the list afterwards keeps
      // a later connection from repeating them.
      for (const SInt32 speed : destination.speedsNotLogged) {
        log->WriteLine(SpeedLine(speed));
      }
      destination.speedsNotLogged.clear();
      // This must come before `log` is moved into the connection, which would leave nothing to
      // refer to.
      destination.log = log;
    }
    *connection = std::make_unique<VirtualConnection>(clock_, std::move(log),
                                                      destination.entry.acceptsBytesPerSecond);
    return noErr;
  }

  // A destination that keeps nothing cannot be spoiled; one with a log is that file, however
  // its path is written.
  std::string Identity(std::size_t index) override {
    const std::string& path = destinations_.at(index).entry.logPath;
    if (path.empty()) {
      return {};
    }
    const std::filesystem::path log(path);
    std::error_code error;
    // The folder is resolved rather than the log itself, because canonical needs a path that
    // exists and the log may not have been created yet. "a.log" and "./a.log" thus give the same
    // identity. If the folder can't be resolved, the path is used as written.
    const std::filesystem::path folder =
        std::filesystem::canonical(log.has_parent_path() ? log.parent_path() : ".", error);
    return "virtual:" + (error ? log : folder / log.filename()).string();
  }

  // Whoever else has the log open for writing, as another program connected to an instrument.
  std::vector<std::string> OtherSenders(std::size_t index) override {
    const std::string& path = destinations_.at(index).entry.logPath;
    return path.empty() ? std::vector<std::string>() : OtherWritersOf(path);
  }

  void SysExSpeedSet(std::size_t index, SInt32 speed) override {
    Destination& destination = destinations_.at(index);
    const std::lock_guard lock(mutex_);
    // Locking the weak reference tells whether the log is still open, and keeps it open while the
    // line is written.
    if (const std::shared_ptr<VirtualLog> log = destination.log.lock()) {
      log->WriteLine(SpeedLine(speed));
    } else if (!destination.entry.logPath.empty()) {
      // Only a destination with a log path queues speeds; without one they would pile up and never
      // be written.
      destination.speedsNotLogged.push_back(speed);
    }
  }

 private:
  struct Destination {
    VirtualEntry entry;
    bool logStarted = false;              // later connections append to the same log
    std::vector<SInt32> speedsNotLogged;  // set while no connection was open
    std::weak_ptr<VirtualLog> log;        // the open connection's log
  };

  static std::string SpeedLine(SInt32 speed) {
    return "# max-sysex-speed " + std::to_string(speed);
  }

  runtime::Clock& clock_;
  std::mutex mutex_;
  std::vector<Destination> destinations_;
};

}  // namespace

std::unique_ptr<Backend> MakeVirtualBackend(runtime::Clock& clock) {
  return std::make_unique<VirtualBackend>(clock);
}

}  // namespace quillplay::midi
