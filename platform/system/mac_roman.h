// The Mac OS Roman character set (the current mapping, with the euro sign at 0xDB).
#pragma once

#include <optional>

namespace quillplay::system {

// The Mac OS Roman byte for a character, or nothing when it has no form there. NUL maps to 0.
std::optional<unsigned char> ToMacRoman(char32_t character);

}  // namespace quillplay::system
