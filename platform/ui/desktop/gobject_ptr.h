// Ownership of GObject references: one unref for every reference taken.
#pragma once

#include <glib-object.h>

#include <memory>

namespace quillplay::ui::desktop {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference that the caller owns (from a _new function, say).
template <typename T>
GObjectPtr<T> Adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace quillplay::ui::desktop
