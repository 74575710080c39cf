/*
 * Keeps at most one malloc block per SpareBlock, and one SpareBlock per thread and purpose, so
 * Take and Keep need no lock.
 */
#include "sequencing/spare_block.h"

#include <cstdlib>
#include <utility>

namespace quillplay::sequencing {

SpareBlock::~SpareBlock() {
  std::free(block_);  // NOLINT(*-no-malloc): blocks come from malloc
}

void* SpareBlock::Take(std::size_t bytes, std::size_t* capacity) {
  if (block_ == nullptr || capacity_ < bytes) {
    return nullptr;
  }
  *capacity = std::exchange(capacity_, 0);
  return std::exchange(block_, nullptr);
}

void SpareBlock::Keep(void* block, std::size_t capacity) {
  if (capacity < kSpareFromBytes || capacity <= capacity_) {
    std::free(block);  // NOLINT(*-no-malloc)
    return;
  }
  std::free(block_);  // NOLINT(*-no-malloc)
  block_ = block;
  capacity_ = capacity;
}

SpareBlock& SpareFileBytes() {
  thread_local SpareBlock spare;
  return spare;
}

SpareBlock& SpareEvents() {
  thread_local SpareBlock spare;
  return spare;
}

}  // namespace quillplay::sequencing
