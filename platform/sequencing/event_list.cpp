/*
 * Keeps the events in one block that comes from a spare block, the heap or a mapping. Which kind
 * it is follows from the capacity alone, so Grow and the destructor must go by the same threshold.
 */
#include "sequencing/event_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "sequencing/file_bytes.h"
#include "sequencing/spare_block.h"

namespace quillplay::sequencing {

namespace {
constexpr std::size_t kFirstCapacity = 256;  // events: 4 KiB
// With events of 16 bytes, 1 MiB makes this 65536, which doubling from 256 reaches exactly.
constexpr std::size_t kMappedCapacity = kOwnMappingBytes / sizeof(SmfEvent);
}  // namespace

bool EventList::Mapped() const {
  return capacity_ >= kMappedCapacity;
}

EventList::~EventList() {
  if (data_ == nullptr) {
    return;
  }
  if (Mapped()) {
    ::munmap(data_, capacity_ * sizeof(SmfEvent));
  } else {
    SpareEvents().Keep(data_, capacity_ * sizeof(SmfEvent));  // the heap's memory, from Grow
  }
}

void EventList::Grow() {
  if (data_ == nullptr) {
    std::size_t bytes = 0;
    if (void* spare = SpareEvents().Take(kFirstCapacity * sizeof(SmfEvent), &bytes)) {
      data_ = static_cast<SmfEvent*>(spare);
      // The whole spare block is used, not just the part asked for. It must hold fewer than
      // kMappedCapacity events, or Mapped would take it for a mapping.
      capacity_ = bytes / sizeof(SmfEvent);
      return;
    }
  }
  const std::size_t capacity = std::max(kFirstCapacity, capacity_ * 2);
  const std::size_t bytes = capacity * sizeof(SmfEvent);
  void* memory = nullptr;
  if (capacity < kMappedCapacity) {
    // On failure realloc leaves the old block alone, so the list is still intact when this throws.
    memory = std::realloc(data_, bytes);  // NOLINT(*-no-malloc): SmfEvent is trivially copyable
    if (memory == nullptr) {
      throw std::bad_alloc();
    }
  } else if (!Mapped()) {
    memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      throw std::bad_alloc();
    }
    if (data_ != nullptr) {
      std::memcpy(memory, data_, size_ * sizeof(SmfEvent));
      std::free(data_);  // NOLINT(*-no-malloc)
    }
  } else {
    // The kernel moves the pages instead of copying the events, but the address may change, so
    // pointers into the list do not outlive a Grow.
    memory = ::mremap(data_, capacity_ * sizeof(SmfEvent), bytes, MREMAP_MAYMOVE);
    if (memory == MAP_FAILED) {
      throw std::bad_alloc();
    }
  }
  if (capacity >= kMappedCapacity) {
    // Fewer page faults on big files; only what is written becomes resident either way.
    (void)::madvise(memory, bytes, MADV_HUGEPAGE);
  }
  // Set only once nothing more can throw.
  data_ = static_cast<SmfEvent*>(memory);
  capacity_ = capacity;
}

}  // namespace quillplay::sequencing
