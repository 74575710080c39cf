// A strict, bounded JSON reader for interface descriptions: hostile text gives an error, never a
// crash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillplay::ui {

struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

  // Defined out of line: inline ones would need std::pair<std::string, JsonValue> complete while
  // JsonValue is not, which clang with libstdc++ refuses.
  JsonValue();
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  Kind kind = Kind::kNull;
  std::size_t offset = 0;  // where the value begins in the text, for diagnostics
  bool boolean = false;
  std::string text;  // a string's characters (UTF-8), or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in the order written; names unique
};

struct JsonError {
  std::size_t offset = 0;
  std::string what;
};

// Bounds that keep the reader's stack and memory small whatever the input.
constexpr std::size_t kMaxJsonDepth = 32;
constexpr std::size_t kMaxJsonSize = std::size_t{64} * 1024;

// Reads one JSON text (RFC 8259, UTF-8, no byte-order mark, no duplicate member names).
bool ParseJson(std::string_view text, JsonValue* out, JsonError* error);

// 1-based line and column (in bytes) of an offset in text.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset);

}  // namespace quillplay::ui
