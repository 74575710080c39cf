// The one rule for exceptions at the C-style API: none crosses it. Running out of memory, or of
// the threads and other system resources a call needs, reads memFullErr ("a limit was reached");
// any other exception is a fault of the platform's own and reads internalErr. Calls that return
// something other than a status give their documented "nothing" instead (0, null).
#pragma once

#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/types.h"

namespace quillplay::common {

template <typename Result, typename Body>
Result GuardedOr(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

template <typename Body>
OSStatus Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return memFullErr;
  } catch (const std::length_error&) {
    return memFullErr;
  } catch (const std::system_error&) {
    return memFullErr;
  } catch (...) {
    return internalErr;
  }
}

}  // namespace quillplay::common
