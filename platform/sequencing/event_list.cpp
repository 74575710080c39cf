#include "sequencing/event_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace quillplay::sequencing {

namespace {
constexpr std::size_t kFirstCapacity = 4096;  // events: 64 KiB
}  // namespace

EventList::~EventList() {
  if (data_ != nullptr) {
    ::munmap(data_, capacity_ * sizeof(SmfEvent));
  }
}

void EventList::Grow() {
  const std::size_t capacity = std::max(kFirstCapacity, capacity_ * 2);
  void* memory = data_ == nullptr
                     ? ::mmap(nullptr, capacity * sizeof(SmfEvent), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     : ::mremap(data_, capacity_ * sizeof(SmfEvent), capacity * sizeof(SmfEvent),
                                MREMAP_MAYMOVE);
  if (memory == MAP_FAILED) {
    throw std::bad_alloc();
  }
  // Fewer page faults on big files; only what is written becomes resident either way.
  (void)::madvise(memory, capacity * sizeof(SmfEvent), MADV_HUGEPAGE);
  data_ = static_cast<SmfEvent*>(memory);
  capacity_ = capacity;
}

}  // namespace quillplay::sequencing
