// The API's opaque references are ids of objects held by the window system, never pointers to
// them: a stale or foreign reference is simply not found, so it can fail cleanly instead of
// crashing.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillplay::ui {

using Id = std::uint64_t;  // 0 is no object; ids are never reused

// A new id, unique across every kind of object.
inline Id NewId() {
  static std::atomic<Id> next{1};
  return next++;
}

template <typename Ref>
Ref RefFromId(Id id) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the reference is never dereferenced
  return reinterpret_cast<Ref>(static_cast<std::uintptr_t>(id));
}

template <typename Ref>
Id IdFromRef(Ref ref) {
  return static_cast<Id>(reinterpret_cast<std::uintptr_t>(ref));
}

}  // namespace quillplay::ui
