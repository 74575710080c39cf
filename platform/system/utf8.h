// The one UTF-8 decoder and encoder of the system service.
#pragma once

#include <string>
#include <string_view>

namespace quillplay::system {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes strictly: overlong forms, surrogates, values above U+10FFFF and truncated sequences each
// become one U+FFFD per maximal ill-formed subpart, so that decoding resynchronises on the next
// possible lead byte. Reads only the bytes of text.
std::u32string DecodeUtf8(std::string_view text);

// Encodes code points that DecodeUtf8 can produce (scalar values).
std::string EncodeUtf8(std::u32string_view characters);

}  // namespace quillplay::system
