// A virtual destination's log: whole lines, each written at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "clock/clock.h"
#include "common/unique_fd.h"
#include "platform/types.h"

namespace quillplay::midi {

class VirtualLog {
 public:
  // Opens the log, or gives a failure status after one line on standard error. A FIFO needs a
  // reader already there.
  static OSStatus Open(const std::string& destinationName, const std::string& path, bool truncate,
                       std::unique_ptr<VirtualLog>* log);
  VirtualLog(const VirtualLog&) = delete;
  VirtualLog& operator=(const VirtualLog&) = delete;
  VirtualLog(VirtualLog&&) = delete;
  VirtualLog& operator=(VirtualLog&&) = delete;
  ~VirtualLog() = default;

  // "T HEX": the time `now` in seconds and the bytes. Returns 0 or an errno value.
  int WriteBytes(runtime::Nanos now, std::span<const std::uint8_t> bytes);
  // A line as it stands, without its newline.
  int WriteLine(std::string_view line);

 private:
  explicit VirtualLog(common::UniqueFd fd) : fd_(std::move(fd)) {}

  std::mutex mutex_;
  common::UniqueFd fd_;
};

}  // namespace quillplay::midi
