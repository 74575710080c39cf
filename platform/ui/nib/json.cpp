/*
 * Reads JSON by recursive descent into a tree of JsonValue. ParseJson checks the size and hands
 * the text to a Reader, whose methods share one position, pos_, and on success leave it just past
 * what they read. A failure records its offset and message, and the callers return false at once,
 * so *out may then hold a partial tree. LineAndColumn turns such an offset into a place a person
 * can find.
 */
#include "ui/nib/json.h"

#include <algorithm>
#include <cstdint>

#include "common/utf8_encode.h"
#include "ui/text/safe_text.h"
#include "ui/text/utf8.h"

namespace quillplay::ui {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue& other) = default;
// Because this is noexcept, a growing vector of values moves them; otherwise it would copy whole
// subtrees.
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// pos_ never passes the end of the text, which the substr calls and the subtraction in ReadHex4
// depend on. The text is viewed, not copied, so it must outlive the Reader.
class Reader {
 public:
  Reader(std::string_view text, JsonError* error) : text_(text), error_(error) {}

  bool ReadDocument(JsonValue* out) {
    SkipSpace();
    if (!ReadValue(out, 0)) {
      return false;
    }
    SkipSpace();
    if (pos_ != text_.size()) {
      return Fail("unexpected text after the end of the document");
    }
    return true;
  }

 private:
  bool Fail(std::string what) { return FailAt(pos_, std::move(what)); }

  bool FailAt(std::size_t offset, std::string what) {
    error_->offset = offset;
    error_->what = std::move(what);
    return false;
  }

  [[nodiscard]] bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' given at the end matches none of the characters the grammar looks for, so callers can
  // compare Peek() without asking AtEnd() first.
  [[nodiscard]] char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++pos_;
    }
  }

  bool Expect(char c) {
    if (Peek() != c) {
      return Fail(std::string("expected '") + c + "'");
    }
    ++pos_;
    return true;
  }

  bool ReadLiteral(std::string_view word) {
    // Only the word itself is compared: with "trueish" the rest is left over, and the caller
    // refuses it as unexpected text.
    if (text_.substr(pos_, word.size()) != word) {
      return Fail("expected a value");
    }
    pos_ += word.size();
    return true;
  }

  bool ReadValue(JsonValue* out, std::size_t depth) {
    // Set before anything is read, so that a value of an unwanted kind can later be reported at
    // its place.
    out->offset = pos_;
    if (AtEnd()) {
      return Fail("unexpected end of text, expected a value");
    }
    switch (Peek()) {
      case '{':
        // Depth counts the open containers: the outermost is 1, the 32nd is still accepted and the
        // 33rd fails before it recurses further.
        return ReadObject(out, depth + 1);
      case '[':
        return ReadArray(out, depth + 1);
      case '"':
        out->kind = JsonValue::Kind::kString;
        return ReadString(&out->text);
      case 't':
        out->kind = JsonValue::Kind::kBoolean;
        out->boolean = true;
        return ReadLiteral("true");
      case 'f':
        out->kind = JsonValue::Kind::kBoolean;
        return ReadLiteral("false");
      case 'n':
        out->kind = JsonValue::Kind::kNull;
        return ReadLiteral("null");
      default:
        if (Peek() == '-' || IsDigit(Peek())) {
          return ReadNumber(out);
        }
        return Fail("expected a value");
    }
  }

  bool ReadObject(JsonValue* out, std::size_t depth) {
    if (depth > kMaxJsonDepth) {
      return Fail("nested too deeply");
    }
    out->kind = JsonValue::Kind::kObject;
    ++pos_;
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      const std::size_t nameOffset = pos_;
      if (Peek() != '"') {
        return Fail("expected a member name in double quotes");
      }
      std::string name;
      if (!ReadString(&name)) {
        return false;
      }
      const bool duplicate = std::any_of(out->members.begin(), out->members.end(),
                                         [&](const auto& member) { return member.first == name; });
      if (duplicate) {
        return FailAt(nameOffset, "duplicate member " + Quoted(name));
      }
      SkipSpace();
      if (!Expect(':')) {
        return false;
      }
      SkipSpace();
      JsonValue value;
      if (!ReadValue(&value, depth)) {
        return false;
      }
      out->members.emplace_back(std::move(name), std::move(value));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        // The next turn demands another member, so a comma right before '}' is an error.
        continue;
      }
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }

  bool ReadArray(JsonValue* out, std::size_t depth) {
    if (depth > kMaxJsonDepth) {
      return Fail("nested too deeply");
    }
    out->kind = JsonValue::Kind::kArray;
    ++pos_;
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      JsonValue item;
      if (!ReadValue(&item, depth)) {
        return false;
      }
      out->items.push_back(std::move(item));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        // A value must follow the comma, so [1,] fails at the ']'.
        continue;
      }
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  bool ReadHex4(std::uint32_t* code) {
    if (text_.size() - pos_ < 4) {
      return Fail("incomplete \\u escape");
    }
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigit(text_[pos_]);
      if (digit < 0) {
        return Fail("bad hexadecimal digit in \\u escape");
      }
      *code = (*code << 4) | static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return true;
  }

  bool ReadUnicodeEscape(std::string* out) {
    // Both the backslash and the 'u' have been consumed; stepping back over them lets an unpaired
    // surrogate be reported where its escape begins.
    const std::size_t escapeOffset = pos_ - 2;
    std::uint32_t code = 0;
    if (!ReadHex4(&code)) {
      return false;
    }
    // A low surrogate may only come second, so one met here has no partner. A high one must be
    // followed directly by the escape of a low one.
    if (code >= 0xdc00 && code <= 0xdfff) {
      return FailAt(escapeOffset, "unpaired surrogate");
    }
    if (code >= 0xd800 && code <= 0xdbff) {
      if (text_.substr(pos_, 2) != "\\u") {
        return FailAt(escapeOffset, "unpaired surrogate");
      }
      pos_ += 2;
      std::uint32_t low = 0;
      if (!ReadHex4(&low)) {
        return false;
      }
      if (low < 0xdc00 || low > 0xdfff) {
        return FailAt(escapeOffset, "unpaired surrogate");
      }
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    common::AppendUtf8(code, out);
    return true;
  }

  bool ReadString(std::string* out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (AtEnd()) {
        return Fail("unterminated string");
      }
      // Unsigned, because a plain char may be negative for bytes from 0x80 up, which would then
      // pass for control characters.
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) {
        return Fail("control character in string");
      }
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) {
          return Fail("unterminated string");
        }
        const char escape = text_[pos_++];
        switch (escape) {
          case '"':
          case '\\':
          case '/':
            out->push_back(escape);
            break;
          case 'b':
            out->push_back('\b');
            break;
          case 'f':
            out->push_back('\f');
            break;
          case 'n':
            out->push_back('\n');
            break;
          case 'r':
            out->push_back('\r');
            break;
          case 't':
            out->push_back('\t');
            break;
          case 'u':
            if (!ReadUnicodeEscape(out)) {
              return false;
            }
            break;
          default:
            return FailAt(pos_ - 2, "unknown escape in string");
        }
        continue;
      }
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      // A character of several bytes is checked and copied as a whole; length 0 marks an invalid
      // sequence and would otherwise leave pos_ standing still.
      const std::size_t length = Utf8SequenceLength(text_, pos_);
      if (length == 0) {
        return Fail("invalid UTF-8 in string");
      }
      out->append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  bool ReadDigits() {
    if (!IsDigit(Peek())) {
      return Fail("expected a digit");
    }
    while (!AtEnd() && IsDigit(Peek())) {
      ++pos_;
    }
    return true;
  }

  bool ReadNumber(JsonValue* out) {
    const std::size_t start = pos_;
    if (Peek() == '-') {
      ++pos_;
    }
    // A leading 0 must stand alone before any fraction or exponent: 0, -0 and 0.5 pass, 01 does
    // not.
    if (Peek() == '0') {
      ++pos_;
      if (IsDigit(Peek())) {
        return Fail("leading zero in number");
      }
    } else if (!ReadDigits()) {
      return false;
    }
    if (Peek() == '.') {
      ++pos_;
      if (!ReadDigits()) {
        return false;
      }
    }
    if ((Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if ((Peek() == '+' || Peek() == '-')) {
        ++pos_;
      }
      if (!ReadDigits()) {
        return false;
      }
    }
    out->kind = JsonValue::Kind::kNumber;
    // The number is not converted here; whoever uses it decides which range and form to accept.
    out->text = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  JsonError* error_;
  std::size_t pos_ = 0;
};

}  // namespace

bool ParseJson(std::string_view text, JsonValue* out, JsonError* error) {
  // Checked before any reading: exactly 65536 bytes are accepted, one more is not.
  if (text.size() > kMaxJsonSize) {
    error->offset = 0;
    error->what = "larger than " + std::to_string(kMaxJsonSize / 1024) + " KiB";
    return false;
  }
  *out = JsonValue{};
  return Reader(text, error).ReadDocument(out);
}

std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, offset - lineStart + 1};
}

}  // namespace quillplay::ui
