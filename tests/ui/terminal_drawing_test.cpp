/*
 * Checks the lines of text that DrawWindow and DrawAlert return, without a terminal and with color
 * off. The phase in DrawStyle stands in for time, so movement is tested by comparing drawings of
 * different phases. The other tests pin down the bar's exact text, the width limit for windows and
 * alerts, and the wrapping of a long explanation.
 */
#include "ui/terminal/terminal_drawing.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/text/safe_text.h"

namespace {

using quillplay::ui::DrawAlert;
using quillplay::ui::DrawStyle;
using quillplay::ui::DrawWindow;
using quillplay::ui::ProgressBar;

std::string BarLine(const ProgressBar& bar, std::size_t phase, std::size_t width = 80) {
  const DrawStyle style{.width = width, .color = false, .phase = phase};
  return DrawWindow("W", {&bar}, {}, style).at(1);
}

// The bar moves by itself exactly while it is animating or indeterminate, so that a still bar
// needs no redrawing.
TEST(TerminalDrawing, OnlyAnAnimatingOrIndeterminateBarChangesWithTime) {
  const struct {
    bool indeterminate;
    bool animating;
    bool moves;
  } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
  for (const auto& c : cases) {
    ProgressBar bar{.minimum = 0, .maximum = 1000, .value = 500};
    bar.indeterminate = c.indeterminate;
    bar.animating = c.animating;
    bool changed = false;
    // One phase that differs from phase 0 counts as movement, while a still bar must match it in
    // all seven.
    for (std::size_t phase = 1; phase < 8; ++phase) {
      changed |= BarLine(bar, phase) != BarLine(bar, 0);
    }
    EXPECT_EQ(changed, c.moves) << c.indeterminate << c.animating;
  }
}

TEST(TerminalDrawing, DeterminateBarShowsItsFillAndValue) {
  ProgressBar bar{.minimum = 0, .maximum = 1000, .value = 482};
  // The bar has 40 cells: 482 of 1000 fills 19.28 of them, shown as 19 marks and 21 dots.
  EXPECT_EQ(BarLine(bar, 0), "[###################.....................]  48.2%");
  bar.value = 1000;
  EXPECT_EQ(BarLine(bar, 0), "[########################################] 100.0%");
  bar.minimum = bar.maximum = 5;  // an empty range counts as full
  bar.value = 5;
  EXPECT_EQ(BarLine(bar, 0), "[########################################] 100.0%");
}

// Lines that wrap would break redrawing in place: every line stays below the terminal's width.
TEST(TerminalDrawing, LinesNeverReachTheTerminalsWidth) {
  const ProgressBar bar{.minimum = 0, .maximum = 10, .value = 3, .animating = true};
  const quillplay::ui::PushButton button{.title = std::string(100, 'b'), .key = 's'};
  // At four columns for each byte this takes 1020 columns, so wrapping must count what is shown,
  // not the bytes.
  const std::string explanation(255, '\xe9');  // bytes outside UTF-8, shown as \xe9
  for (const std::size_t width : {80U, 30U, 12U, 5U, 1U}) {
    SCOPED_TRACE(width);
    const DrawStyle style{.width = width, .color = false, .phase = 3};
    auto lines = DrawWindow(std::string(200, 't'), {&bar}, {&button}, style);
    const auto alert = DrawAlert(std::string(100, 'T'), explanation, style);
    lines.insert(lines.end(), alert.begin(), alert.end());
    for (const std::string& line : lines) {
      // At width 80 a line may take 79 columns. At width 1 the limit is raised to 2, since
      // otherwise only empty lines could pass.
      EXPECT_LT(quillplay::ui::ColumnsOf(line), std::max<std::size_t>(width, 2)) << line;
    }
  }
}

TEST(TerminalDrawing, AlertWrapsTheWholeExplanationInsideItsBox) {
  const std::string explanation = "/a/very/long/path/" + std::string(100, 'x') + "/Resource.mid";
  const auto lines = DrawAlert("Cannot open MIDI File Resource", explanation,
                               DrawStyle{.width = 40, .color = false});
  std::string shown;
  // Leaves out the top border and the last two lines, which are not part of the explanation.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    ASSERT_EQ(lines[i].substr(0, 2), "| ");
    ASSERT_EQ(lines[i].substr(lines[i].size() - 2), " |");
    // Drops the two characters checked at each end, so that the rows join up again into the
    // unbroken text.
    shown += lines[i].substr(2, lines[i].size() - 4);
  }
  // Only the first 131 characters are compared, because the last row is padded out to the box's
  // edge.
  EXPECT_EQ(shown.substr(0, explanation.size()), explanation);
  EXPECT_EQ(lines.front().substr(0, 32), "+-Cannot open MIDI File Resource");
}

}  // namespace
