// Bounds-checked reads over a range of a file's bytes: every read fails instead of running past the
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillplay::sequencing {

enum class VlqResult { kOk, kCutShort, kTooLong };

class ByteCursor {
 public:
  // Reads file[begin, end); offsets stay those of the whole file, for diagnostics.
  ByteCursor(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end)
      : file_(file), pos_(begin), end_(end) {}

  [[nodiscard]] std::size_t Offset() const { return pos_; }
  [[nodiscard]] std::size_t Remaining() const { return end_ - pos_; }

  bool U8(std::uint8_t* value) {
    if (pos_ == end_) {
      return false;
    }
    *value = file_[pos_++];
    return true;
  }

  bool U16BigEndian(std::uint16_t* value) {
    if (Remaining() < 2) {
      return false;
    }
    *value = static_cast<std::uint16_t>((file_[pos_] << 8) | file_[pos_ + 1]);
    pos_ += 2;
    return true;
  }

  bool U32BigEndian(std::uint32_t* value) {
    if (Remaining() < 4) {
      return false;
    }
    *value = (std::uint32_t{file_[pos_]} << 24) | (std::uint32_t{file_[pos_ + 1]} << 16) |
             (std::uint32_t{file_[pos_ + 2]} << 8) | std::uint32_t{file_[pos_ + 3]};
    pos_ += 4;
    return true;
  }

  bool U32LittleEndian(std::uint32_t* value) {
    if (Remaining() < 4) {
      return false;
    }
    *value = (std::uint32_t{file_[pos_ + 3]} << 24) | (std::uint32_t{file_[pos_ + 2]} << 16) |
             (std::uint32_t{file_[pos_ + 1]} << 8) | std::uint32_t{file_[pos_]};
    pos_ += 4;
    return true;
  }

  bool Skip(std::size_t count) {
    if (Remaining() < count) {
      return false;
    }
    pos_ += count;
    return true;
  }

  // The one decoder of variable-length quantities: at most 4 bytes, 7 bits each, high bit = more.
  VlqResult Vlq(std::uint32_t* value) {
    std::uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ == end_) {
        return VlqResult::kCutShort;
      }
      const std::uint8_t byte = file_[pos_++];
      result = (result << 7) | (byte & 0x7FU);
      if ((byte & 0x80U) == 0) {
        *value = result;
        return VlqResult::kOk;
      }
    }
    return VlqResult::kTooLong;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t pos_;
  std::size_t end_;
};

}  // namespace quillplay::sequencing
