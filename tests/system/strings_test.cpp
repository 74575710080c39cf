/*
 * Tests the string functions from their UTF-8 input to the two C string views, Mac OS Roman and
 * UTF-8. Two tables of cases drive the parameterized tests: one for characters with and without a
 * Mac OS Roman form, one for the replacement of ill-formed input. The remaining tests cover
 * pointer stability, embedded NULs, null arguments and the sharing of CFSTR constants. Strings
 * made with CFStringCreateWithUTF8 are held in an owning pointer that releases them; constants are
 * used bare.
 */
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct StringDeleter {
  void operator()(CFStringRef string) const { CFRelease(string); }
};
using OwnedString = std::unique_ptr<const __CFString, StringDeleter>;

OwnedString Make(std::string_view utf8) {
  return OwnedString(CFStringCreateWithUTF8(utf8.data(), utf8.size()));
}

struct MacRomanCase {
  const char* name;
  std::string_view utf8;
  const char* expected;  // null: no Mac OS Roman form
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the struct's raw bytes.
void PrintTo(const MacRomanCase& c, std::ostream* out) {
  *out << c.name;
}

class MacRomanView : public testing::TestWithParam<MacRomanCase> {};

TEST_P(MacRomanView, GivesTheBytesOrNothing) {
  const MacRomanCase& c = GetParam();
  const OwnedString string = Make(c.utf8);
  ASSERT_NE(string, nullptr);
  const char* bytes = CFStringGetCStringPtr(string.get(), kCFStringEncodingMacRoman);
  if (c.expected == nullptr) {
    EXPECT_EQ(bytes, nullptr);
  } else {
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, c.expected);
  }
}

// AccentedLetters shows the conversion: four characters of two UTF-8 bytes each become four single
// bytes. ReplacementHasNoForm starts from an ill-formed byte, which decodes to U+FFFD, a character
// Mac OS Roman lacks. The NUL case gives its length, since a view made from the literal alone
// would end after "a". The lambda turns each name into part of a test name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, MacRomanView,
    testing::Values(MacRomanCase{"Ascii", "Quillmarsh Port 1", "Quillmarsh Port 1"},
                    MacRomanCase{"Empty", "", ""},
                    MacRomanCase{"ControlAndDelete", "\t\x7f", "\t\x7f"},
                    MacRomanCase{"AccentedLetters", "\u00e9\u00fc\u00c4\u00ff", "\x8e\x9f\x80\xd8"},
                    MacRomanCase{"EuroAtCurrentPosition", "\u20ac", "\xdb"},
                    MacRomanCase{"Symbols", "\u00df\u2122\u2020\u03a9\uf8ff\u02c7",
                                 "\xa7\xaa\xa0\xbd\xf0\xff"},
                    MacRomanCase{"Ligatures", "\ufb01\ufb02", "\xde\xdf"},
                    MacRomanCase{"OldCurrencySignHasNoForm", "\u00a4", nullptr},
                    MacRomanCase{"CjkHasNoForm", "Port \u4e00", nullptr},
                    MacRomanCase{"OutsideBmpHasNoForm", "\U0001F3B9", nullptr},
                    MacRomanCase{"ReplacementHasNoForm", "bad\xff", nullptr},
                    MacRomanCase{"EmbeddedNulHasNoCString", std::string_view("a\0b", 3), nullptr}),
    [](const testing::TestParamInfo<MacRomanCase>& param) { return param.param.name; });

TEST(MacRomanView, IsMadeOnceAndStaysValid) {
  const OwnedString string = Make("caf\u00e9");
  const char* first = CFStringGetCStringPtr(string.get(), kCFStringEncodingMacRoman);
  const char* second = CFStringGetCStringPtr(string.get(), kCFStringEncodingMacRoman);
  ASSERT_NE(first, nullptr);
  // Compares addresses, not text: a second request must return the same buffer, so a pointer
  // handed out earlier stays good while the string is held.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "caf\x8e");
}

TEST(CStringPtr, SupportsUtf8AndRejectsOtherEncodings) {
  const OwnedString string = Make("\u00e9t\u00e9");
  EXPECT_STREQ(CFStringGetCStringPtr(string.get(), kCFStringEncodingUTF8), "\u00e9t\u00e9");
  EXPECT_EQ(CFStringGetCStringPtr(string.get(), 0x0201), nullptr);  // some other encoding
  EXPECT_EQ(CFStringGetCStringPtr(nullptr, kCFStringEncodingMacRoman), nullptr);
}

struct Utf8Case {
  const char* name;
  std::string_view input;
  std::string_view decoded;
};
void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << c.name;
}

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

// Each input is copied into a buffer of exactly its size, with no terminator after it, so that the
// address sanitizer reports any read past the end.
TEST_P(Utf8Decoding, ReplacesIllFormedSequencesWithoutReadingPastTheEnd) {
  const Utf8Case& c = GetParam();
  const auto buffer = std::make_unique<char[]>(c.input.size());
  std::memcpy(buffer.get(), c.input.data(), c.input.size());
  const OwnedString string(CFStringCreateWithUTF8(buffer.get(), c.input.size()));
  ASSERT_NE(string, nullptr);
  // A view built from a bare pointer ends at the first NUL, so a case with an embedded NUL cannot
  // go in this table; the memcmp test below covers that.
  EXPECT_EQ(std::string_view(CFStringGetUTF8(string.get())), c.decoded);
}

// U+FFFD in UTF-8, as a macro so that it joins with the literals beside it.
#define FFFD "\xef\xbf\xbd"
// A cut-off sequence that was valid so far gives one replacement: E2 82 is a good start of three
// bytes, so it yields a single U+FFFD. Where the second byte can't follow the first, each byte is
// replaced by itself: 80 may not follow E0, so E0 80 AF yields three. HighestScalars holds the
// last values before the surrogates and at the end of Unicode, which must pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    testing::Values(Utf8Case{"WellFormed", "a\u00e9\u20ac\U0001F3B9", "a\u00e9\u20ac\U0001F3B9"},
                    Utf8Case{"TruncatedTwoByteAtEnd", "ab\xc3", "ab" FFFD},
                    Utf8Case{"TruncatedThreeByteAtEnd", "\xe2\x82", FFFD},
                    Utf8Case{"TruncatedFourByteAtEnd", "x\xf0\x9f\x8e", "x" FFFD},
                    Utf8Case{"TruncatedThenAscii", "\xe2\x82z", FFFD "z"},
                    Utf8Case{"LoneContinuations", "\x80\xbf", FFFD FFFD},
                    Utf8Case{"OverlongTwoByte", "\xc0\xaf", FFFD FFFD},
                    Utf8Case{"OverlongThreeByte", "\xe0\x80\xaf", FFFD FFFD FFFD},
                    Utf8Case{"OverlongFourByte", "\xf0\x8f\xbf\xbf", FFFD FFFD FFFD FFFD},
                    Utf8Case{"Surrogate", "\xed\xa0\x80", FFFD FFFD FFFD},
                    Utf8Case{"AboveUnicode", "\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD},
                    Utf8Case{"InvalidLeadBytes", "\xf5\xfe\xff", FFFD FFFD FFFD},
                    Utf8Case{"HighestScalars", "\xed\x9f\xbf\xf4\x8f\xbf\xbf", "\ud7ff\U0010FFFF"}),
    [](const testing::TestParamInfo<Utf8Case>& param) { return param.param.name; });
#undef FFFD

TEST(CreateWithUtf8, KeepsAnEmbeddedNulAsACharacter) {
  const OwnedString string = Make(std::string_view("a\0b", 3));
  ASSERT_NE(string, nullptr);
  // Four bytes are compared: the three characters and the terminator after them.
  EXPECT_EQ(std::memcmp(CFStringGetUTF8(string.get()), "a\0b", 4), 0);
  // A C string would seem to end at the NUL, so null is returned rather than a shortened text.
  EXPECT_EQ(CFStringGetCStringPtr(string.get(), kCFStringEncodingUTF8), nullptr);
}

TEST(CreateWithUtf8, RejectsNullBytes) {
  EXPECT_EQ(CFStringCreateWithUTF8(nullptr, 3), nullptr);
  EXPECT_EQ(CFStringGetUTF8(nullptr), nullptr);
  CFRelease(nullptr);  // NOLINT(clang-analyzer-osx.coreFoundation.CFRetainRelease): ignored
}

TEST(ConstantString, IsInternedAndOutlivesRelease) {
  const CFStringRef first = CFSTR("Play Sequence");
  // Releasing a constant does nothing, however often it is done.
  CFRelease(first);  // NOLINT(clang-analyzer-osx.cocoa.RetainCount)
  CFRelease(first);  // NOLINT(clang-analyzer-osx.cocoa.RetainCount)
  const CFStringRef again = CFSTR("Play Sequence");
  EXPECT_EQ(first, again);
  // A text one letter shorter must be a different object, which a lookup comparing only a prefix
  // would miss.
  EXPECT_NE(first, CFSTR("Play Sequenc"));
  EXPECT_STREQ(CFStringGetCStringPtr(again, kCFStringEncodingMacRoman), "Play Sequence");
}

TEST(ConstantString, GivesOneObjectToConcurrentCallers) {
  constexpr std::size_t kThreads = 8;
  std::vector<CFStringRef> seen(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (std::size_t i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes only its own
    // element of a vector already at full size, so no lock is needed, and the joins come before
    // the reads.
    threads.emplace_back([&seen, i] { seen[i] = CFSTR("qmain concurrent"); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const CFStringRef string : seen) {
    EXPECT_EQ(string, seen.front());
  }
}

}  // namespace
