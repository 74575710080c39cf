/*
 * Takes small buffers from a spare block or malloc and big ones from an anonymous mapping; the
 * destructor tells them apart by capacity alone.
 */
#include "sequencing/file_bytes.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "sequencing/spare_block.h"

namespace quillplay::sequencing {

FileBytes::FileBytes(std::size_t capacity) {
  // No memory at all: data stays null, and the destructor has nothing to release.
  if (capacity == 0) {
    return;
  }
  void* memory = nullptr;
  if (capacity < kOwnMappingBytes) {
    // The capacity is overwritten with the size of the block taken, which must stay below the
    // threshold for the destructor to choose the right branch.
    memory = SpareFileBytes().Take(capacity, &capacity);
    if (memory == nullptr) {
      memory = std::malloc(capacity);  // NOLINT(*-no-malloc): freed by the matching branch below
    }
    if (memory == nullptr) {
      throw std::bad_alloc();
    }
  } else {
    memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      throw std::bad_alloc();
    }
    (void)::madvise(memory, capacity, MADV_HUGEPAGE);
  }
  data_ = static_cast<std::uint8_t*>(memory);
  capacity_ = capacity;
}

FileBytes::~FileBytes() {
  if (data_ == nullptr) {
    return;
  }
  if (capacity_ < kOwnMappingBytes) {
    SpareFileBytes().Keep(data_, capacity_);
  } else {
    ::munmap(data_, capacity_);
  }
}

}  // namespace quillplay::sequencing
