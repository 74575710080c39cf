// Memory for a whole file's bytes. A big file gets a mapping of its own, so that it costs few page
// faults; a small one comes from the heap, whose memory is already mapped and faulted in, since a
// mapping's set-up and tear-down would cost more than reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace quillplay::sequencing {

// Below this, heap memory; from here on, a mapping of its own.
constexpr std::size_t kOwnMappingBytes = std::size_t{1} << 20;

class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::size_t capacity);  // throws std::bad_alloc
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  FileBytes(FileBytes&& other) noexcept { Swap(other); }
  FileBytes& operator=(FileBytes&& other) noexcept {
    FileBytes gone(std::move(other));
    Swap(gone);
    return *this;
  }
  ~FileBytes();

  [[nodiscard]] std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  void Swap(FileBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
  }

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace quillplay::sequencing
