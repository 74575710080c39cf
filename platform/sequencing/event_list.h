// A growing array of events. A few thousand live on the heap, which a small file reads fastest
// from; past that the array moves once to a mapping of its own, enlarged with mremap, so that
// reading a file of millions of events needs their memory once, not twice.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "sequencing/smf_event.h"

namespace quillplay::sequencing {

class EventList {
 public:
  EventList() = default;
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;
  EventList(EventList&& other) noexcept { Swap(other); }
  EventList& operator=(EventList&& other) noexcept {
    EventList gone(std::move(other));
    Swap(gone);
    return *this;
  }
  ~EventList();

  void push_back(const SmfEvent& event) {  // NOLINT(readability-identifier-naming): as std::vector
    if (size_ == capacity_) {
      Grow();
    }
    // A copy of the bytes: an assignment would read the fresh memory to merge the bit-fields.
    std::memcpy(data_ + size_, &event, sizeof event);
    ++size_;
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  const SmfEvent& operator[](std::size_t index) const { return data_[index]; }
  [[nodiscard]] const SmfEvent* begin() const { return data_; }
  [[nodiscard]] const SmfEvent* end() const { return data_ + size_; }

 private:
  void Grow();  // throws std::bad_alloc
  [[nodiscard]] bool Mapped() const;
  void Swap(EventList& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  SmfEvent* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quillplay::sequencing
