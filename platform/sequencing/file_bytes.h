// Memory for a whole file's bytes, mapped on its own so that a big file costs few page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace quillplay::sequencing {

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
