// The heap memory of the last big block a reader let go on this thread, kept for the next read.
// glibc serves a block above its mmap threshold (128 KiB at first) from a fresh mapping of its own,
// which the kernel then faults in page by page for each file read, where a block kept from the
// last one is already in place.
#pragma once

#include <cstddef>

namespace quillplay::sequencing {

// Smaller blocks the heap keeps in place by itself.
constexpr std::size_t kSpareFromBytes = std::size_t{64} << 10;

class SpareBlock {
 public:
  SpareBlock() = default;
  SpareBlock(const SpareBlock&) = delete;
  SpareBlock& operator=(const SpareBlock&) = delete;
  SpareBlock(SpareBlock&&) = delete;
  SpareBlock& operator=(SpareBlock&&) = delete;
  ~SpareBlock();

  // The block kept, if it holds at least `bytes`, with its size in *capacity; else null.
  [[nodiscard]] void* Take(std::size_t bytes, std::size_t* capacity);
  // Lets go a block from malloc of `capacity` bytes: the larger of it and the one kept stays for
  // the next Take, the other is freed.
  void Keep(void* block, std::size_t capacity);

 private:
  void* block_ = nullptr;
  std::size_t capacity_ = 0;
};

// This thread's, one for files' bytes and one for their events, which a read needs at once.
SpareBlock& SpareFileBytes();
SpareBlock& SpareEvents();

}  // namespace quillplay::sequencing
