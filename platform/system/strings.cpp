// String objects: text kept as well-formed UTF-8, with byte views made on first request.
#include "platform/strings.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/guard.h"
#include "common/printable.h"
#include "system/mac_roman.h"
#include "system/utf8.h"

// The first three fields are set before the string is handed out and stay fixed, so they are read
// without a lock. The views are mutable because callers hold the string as const, and each is
// filled under its own once_flag.
struct __CFString {
  std::string utf8;
  bool constant = false;
  bool holdsNul = false;

  // Made on first request, then fixed for the life of the string.
  mutable std::once_flag macRomanOnce;
  // Still empty after the first request if the text has no Mac Roman form; that result is kept as
  // well.
  mutable std::optional<std::string> macRoman;
  mutable std::once_flag printableOnce;
  mutable std::string printable;
};

namespace quillplay::system {
namespace {

std::unique_ptr<__CFString> MakeString(std::string_view bytes, bool constant) {
  auto string = std::make_unique<__CFString>();
  // The round trip repairs ill-formed input, so the text kept may differ from the bytes given and
  // be longer: a lone 0xFF becomes EF BF BD.
  string->utf8 = EncodeUtf8(DecodeUtf8(bytes));
  string->constant = constant;
  string->holdsNul = string->utf8.find('\0') != std::string::npos;
  return string;
}

std::optional<std::string> ToMacRomanBytes(const std::string& utf8) {
  std::string bytes;
  for (const char32_t c : DecodeUtf8(utf8)) {
    const std::optional<unsigned char> byte = ToMacRoman(c);
    // One character without a Mac Roman form refuses the whole text; nothing is substituted or
    // dropped.
    if (!byte) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

const char* MacRomanView(const __CFString& string) {
  // If the conversion throws, the flag stays unset and the next request tries again.
  std::call_once(string.macRomanOnce, [&] { string.macRoman = ToMacRomanBytes(string.utf8); });
  return string.macRoman ? string.macRoman->c_str() : nullptr;
}

// Constant strings by their literal text. Deliberately never destroyed: a constant may be used by
// code that runs during static destruction.
class ConstantStrings {
 public:
  CFStringRef Get(const char* literal) {
    const std::lock_guard lock(mutex_);
    // The key is the text, not the address, so equal literals share one string. Should MakeString
    // throw, the empty slot remains and the next call fills it.
    auto& slot = byText_[literal];
    if (!slot) {
      slot = MakeString(literal, true);
    }
    return slot.get();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<__CFString>> byText_;
};

ConstantStrings& Constants() {
  static auto& constants = *new ConstantStrings;  // NOLINT(cppcoreguidelines-owning-memory)
  return constants;
}

}  // namespace
}  // namespace quillplay::system

CFStringRef CFStringMakeConstantString(const char* utf8) {
  if (utf8 == nullptr) {
    return nullptr;
  }
  return quillplay::common::GuardedOr<CFStringRef>(
      nullptr, [&] { return quillplay::system::Constants().Get(utf8); });
}

CFStringRef CFStringCreateWithUTF8(const char* utf8, std::size_t length) {
  if (utf8 == nullptr && length != 0) {
    return nullptr;
  }
  return quillplay::common::GuardedOr<CFStringRef>(nullptr, [&] {
    // A null pointer is accepted with length 0 and gives an empty string.
    const std::string_view bytes =
        length == 0 ? std::string_view{} : std::string_view{utf8, length};
    // Ownership passes to the caller, who ends it with CFRelease.
    return quillplay::system::MakeString(bytes, false).release();
  });
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
  // A reader of a C string would stop at an embedded NUL and take "a\0b" for "a", so such text is
  // refused in both encodings.
  if (string == nullptr || string->holdsNul) {
    return nullptr;
  }
  switch (encoding) {
    case kCFStringEncodingMacRoman:
      return quillplay::common::GuardedOr<const char*>(
          nullptr, [&] { return quillplay::system::MacRomanView(*string); });
    case kCFStringEncodingUTF8:
      return string->utf8.c_str();
    default:
      return nullptr;
  }
}

const char* CFStringGetUTF8(CFStringRef string) {
  // Text holding a NUL is not refused here, unlike in CFStringGetCStringPtr. The pointer lasts as
  // long as the string.
  return string == nullptr ? nullptr : string->utf8.c_str();
}

const char* CFStringGetPrintableUTF8(CFStringRef string) {
  if (string == nullptr) {
    return nullptr;
  }
  return quillplay::common::GuardedOr<const char*>(nullptr, [&] {
    std::call_once(string->printableOnce,
                   [&] { string->printable = quillplay::common::Printable(string->utf8); });
    return string->printable.c_str();
  });
}

void CFRelease(CFTypeRef object) {
  const auto* string = static_cast<const __CFString*>(object);
  // Constant strings stay owned by their table and are shared, so releasing one does nothing.
  if (string == nullptr || string->constant) {
    return;
  }
  // There is no reference count: one release deletes the string, and the views handed out from it
  // go with it.
  const std::unique_ptr<const __CFString> owned(string);
}
