#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ui/text/safe_text.h"

namespace {

using quillplay::ui::ColumnsOf;
using quillplay::ui::FitColumns;
using quillplay::ui::SafeText;

// Widths are the terminal's, not the code points' or the bytes' count.
TEST(Columns, CountsDisplayColumns) {
  const struct {
    std::string_view text;
    std::size_t columns;
  } cases[] = {
      {"Quillmarsh", 10},       {"\xe6\x97\xa5\xe6\x9c\xac", 4},  // 日本: wide
      {"\xf0\x9f\x98\x80", 2},                                    // an emoji
      {"e\xcc\x81", 1},                                           // e and a combining acute accent
      {"\xef\xbd\xb1", 1},                                        // a halfwidth katakana
      {"\xe2\x80\x8b", 0},                                        // zero-width space
      {"\xc3\xa9t\xc3\xa9", 3},                                   // précomposé
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColumnsOf(SafeText(c.text)), c.columns) << c.text;
  }
}

TEST(Columns, UnprintableCharactersAreEscapedWithAWidthOfTheirOwn) {
  EXPECT_EQ(SafeText("a\x1b[2Jb"), "a\\x1b[2Jb");
  EXPECT_EQ(SafeText("\xc2\x9b"), "\\xc2\\x9b");  // C1 control introducer
  EXPECT_EQ(SafeText("\xcd\xb8"), "\\xcd\\xb8");  // U+0378, unassigned
  EXPECT_EQ(SafeText("\xff"), "\\xff");
  EXPECT_EQ(ColumnsOf(SafeText("\xff")), 4U);
}

// A cut never splits a wide character, and keeps the marks that belong to the last one kept.
TEST(Columns, FitCutsAtColumnsKeepingWholeCharacters) {
  const struct {
    std::string_view text;
    std::size_t columns;
    std::string_view kept;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"\xe6\x97\xa5\xe6\x9c\xac", 3, "\xe6\x97\xa5"},  // the second one would end at 4
      {"\xe6\x97\xa5\xe6\x9c\xac", 1, ""},
      {"ae\xcc\x81x", 2, "ae\xcc\x81"},
      {"a\xf0\x9f\x98\x80", 2, "a"},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitColumns(c.text, c.columns), c.kept) << c.text << " in " << c.columns;
  }
}

}  // namespace
