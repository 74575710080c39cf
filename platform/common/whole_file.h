// Reading a whole file into memory, with a cap on its size.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/types.h"

namespace quillplay::common {

struct WholeFileRefusal {
  enum class Stage { kOpening, kReading, kOverCap };
  Stage stage;      // reading includes finding out what the file is, and making room for it
  OSStatus status;  // from the errno value; memFullErr over the cap or out of memory
  std::string
      reason;  // for a diagnostic line: "No such file or directory", "not a regular file"...
};

// Reads the regular file at `path`, of at most `cap` bytes, into the room that `room(size)` gives
// for its size (room may throw std::bad_alloc). Anything but a regular file, such as a FIFO or a
// device, is refused at once: it is opened without blocking and looked at before a byte is read.
// A file that shrinks while it is read gives what is there; `*size` is what was read.
std::optional<WholeFileRefusal> ReadWholeFile(const char* path, std::size_t cap,
                                              const std::function<void*(std::size_t)>& room,
                                              std::size_t* size);

}  // namespace quillplay::common
