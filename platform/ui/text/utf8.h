// UTF-8 checks shared by the description reader and the front-ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillplay::ui {

// Length of the well-formed UTF-8 sequence that starts at text[pos] (1 to 4), or 0 when there is
// none there (stray continuation bytes, overlong forms, surrogates, code points above U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

// The code point of the well-formed sequence of `length` bytes at text[pos].
char32_t Utf8CodePoint(std::string_view text, std::size_t pos, std::size_t length);

}  // namespace quillplay::ui
