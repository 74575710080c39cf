#include "ui/text/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace {

using quillplay::ui::Utf8SequenceLength;

TEST(Utf8SequenceLength, AcceptsWellFormedSequencesAndRefusesTheRest) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    std::size_t length;
  } const cases[] = {
      {"a", 0, 1},
      {"\xc2\x80", 0, 2},
      {"\xe0\xa0\x80", 0, 3},      // lowest three-byte form
      {"\xed\x9f\xbf", 0, 3},      // highest below the surrogates
      {"\xf0\x90\x80\x80", 0, 4},  // lowest four-byte form
      {"\xf4\x8f\xbf\xbf", 0, 4},  // U+10FFFF
      {"x\xc3\xa9", 1, 2},         // at an offset
      {"\x80", 0, 0},              // stray continuation
      {"\xc1\xbf", 0, 0},          // overlong two-byte
      {"\xe0\x9f\xbf", 0, 0},      // overlong three-byte
      {"\xf0\x8f\xbf\xbf", 0, 0},  // overlong four-byte
      {"\xed\xa0\x80", 0, 0},      // surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},  // lead byte past the range
      {"\xe2\x82", 0, 0},          // cut short by the end of the text
      {"\xe2\x28\xa1", 0, 0},      // broken second byte
      {"\xf0\x9f\x8e\x28", 0, 0},  // broken last byte
      {"a", 1, 0},                 // past the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.text, c.pos), c.length)
        << "at " << c.pos << " of a text of " << c.text.size() << " bytes";
  }
}

}  // namespace
