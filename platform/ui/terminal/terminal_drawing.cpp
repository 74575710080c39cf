/*
 * Turns window objects into finished terminal lines, without writing to the terminal or keeping
 * state between calls. Application text is made safe, then cut or wrapped to stay below the
 * terminal's width. Styling is added only after that, since SafeText would turn the escape
 * sequences into visible text. Bars consist of ASCII cells counted beforehand, so they skip Fit.
 */
#include "ui/terminal/terminal_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/text/safe_text.h"

namespace quillplay::ui {
namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kFill = "\x1b[7m";         // reverse video
constexpr std::string_view kHighlight = "\x1b[1;7m";  // bold reverse
constexpr std::string_view kReset = "\x1b[0m";

// Safe text cut to at most `columns` display columns.
std::string Fit(std::string_view bytes, std::size_t columns) {
  // FitColumns returns a view into the temporary safe string, so the copy has to be made in this
  // same expression.
  return std::string(FitColumns(SafeText(bytes), columns));
}

std::string Styled(std::string_view style, std::string_view text, bool color) {
  if (!color || text.empty()) {
    return std::string(text);
  }
  return std::string(style) + std::string(text) + std::string(kReset);
}

std::size_t Usable(const DrawStyle& style) {
  return style.width > 1 ? style.width - 1 : 0;
}

std::string KeyLabel(char key) {
  return key == 0 ? std::string() : std::string("[") + key + "] ";
}

// Runs of cells with one look each, so that escape sequences are written once per run.
class CellLine {
 public:
  explicit CellLine(bool color) : color_(color) {}
  void Add(char cell, std::string_view style) {
    // The first cell opens a run even when its style is empty, because style_ starts empty too and
    // would compare equal.
    if (style != style_ || runs_.empty()) {
      runs_.emplace_back();
    }
    style_ = style;
    runs_.back().first = style;
    runs_.back().second.push_back(cell);
  }
  [[nodiscard]] std::string Text() const {
    std::string out;
    for (const auto& [style, cells] : runs_) {
      out += style.empty() ? cells : Styled(style, cells, color_);
    }
    return out;
  }

 private:
  bool color_;
  std::string_view style_;
  std::vector<std::pair<std::string_view, std::string>> runs_;
};

std::string DrawBar(const ProgressBar& bar, const DrawStyle& style) {
  const std::size_t usable = Usable(style);
  if (usable < 12) {
    return {};
  }
  // Ten columns are kept back: two for the brackets, seven for a label such as " 100.0%" and one
  // spare. With 79 usable the track is 40, with 30 it is 20.
  const std::size_t track = std::min<std::size_t>(40, usable - 10);
  CellLine line(style.color);
  line.Add('[', {});
  std::string label;
  if (bar.indeterminate) {
    // A block bouncing from end to end.
    const std::size_t block = std::max<std::size_t>(3, track / 5);
    const std::size_t travel = track - block;
    // One cycle goes there and back. A track of 40 has a block of 8 and a travel of 32, so phase
    // 40 gives step 40 and start 24, on the way back. Zero travel is caught first, as it cannot be
    // a divisor.
    const std::size_t step = travel == 0 ? 0 : style.phase % (2 * travel);
    const std::size_t start = step <= travel ? step : 2 * travel - step;
    for (std::size_t i = 0; i < track; ++i) {
      const bool inBlock = i >= start && i < start + block;
      line.Add(inBlock ? '#' : '.', inBlock ? kFill : std::string_view{});
    }
  } else {
    const double span = static_cast<double>(bar.maximum) - bar.minimum;
    // An empty or reversed range counts as complete instead of dividing by zero. For 50 in 0 to
    // 200 the fraction is 0.25, which fills 10 of 40 cells.
    const double fraction = span <= 0 ? 1.0 : (static_cast<double>(bar.value) - bar.minimum) / span;
    const auto filled =
        static_cast<std::size_t>(std::lround(fraction * static_cast<double>(track)));
    // A highlight of three cells sweeping over the filled part while animating.
    constexpr std::size_t kShine = 3;
    // Adding kShine keeps the divisor above zero when nothing is filled, and lets the highlight
    // run off the end. With 10 filled, shine 5 lights cells 3 to 5, shine 11 only cell 9 and shine
    // 12 none.
    const std::size_t shine = style.phase % (filled + kShine);
    for (std::size_t i = 0; i < track; ++i) {
      const bool lit = bar.animating && i < filled && i + kShine > shine && i <= shine;
      if (i < filled) {
        line.Add(lit ? '=' : '#', lit ? kHighlight : kFill);
      } else {
        line.Add('.', {});
      }
    }
    char percent[16];
    static_cast<void>(std::snprintf(percent, sizeof percent, " %5.1f%%", fraction * 100.0));
    label = percent;
  }
  line.Add(']', {});
  return line.Text() + label;
}

}  // namespace

std::vector<std::string> DrawMenuBar(const MenuBar& bar, const DrawStyle& style) {
  std::string text;
  for (const Menu& menu : bar.menus) {
    if (!text.empty()) {
      text += "   ";
    }
    text += menu.title + ":";
    for (const MenuItem& item : menu.items) {
      text += "  " + KeyLabel(item.key) + item.title;
    }
  }
  if (text.empty()) {
    return {};
  }
  // Cut after joining, so a narrow terminal loses the last items first.
  return {Fit(text, Usable(style))};
}

std::vector<std::string> DrawWindow(std::string_view title,
                                    const std::vector<const ProgressBar*>& bars,
                                    const std::vector<const PushButton*>& buttons,
                                    const DrawStyle& style) {
  std::vector<std::string> lines;
  lines.push_back(Styled(kBold, Fit(std::string("== ") + std::string(title) + " ==", Usable(style)),
                         style.color));
  for (const ProgressBar* bar : bars) {
    // Below 12 usable columns DrawBar returns an empty string, which still takes up a line here.
    lines.push_back(DrawBar(*bar, style));
  }
  std::string row;
  for (const PushButton* button : buttons) {
    if (!row.empty()) {
      row += "  ";
    }
    row += "< " + KeyLabel(button->key) + button->title + " >";
  }
  if (!row.empty()) {
    lines.push_back(Fit(row, Usable(style)));
  }
  return lines;
}

std::vector<std::string> DrawFeedback(const FeedbackLines& feedback, const DrawStyle& style) {
  std::vector<std::string> lines;
  for (const std::string* text : {&feedback.destination, &feedback.status}) {
    // The address, not the content, tells the two apart, so a destination worded like the status
    // is still left out while ending.
    if (!text->empty() && (!feedback.ending || text == &feedback.status)) {
      lines.push_back(Fit(*text, Usable(style)));
    }
  }
  return lines;
}

std::vector<std::string> DrawAlert(std::string_view title, std::string_view explanation,
                                   const DrawStyle& style) {
  const std::size_t usable = Usable(style);
  if (usable < 8) {
    return {Fit(std::string(title) + ": " + std::string(explanation), usable)};
  }
  // The borders and their spaces take four columns: an 80-column terminal gives a box of 72 with
  // 68 for text.
  const std::size_t inner = std::min<std::size_t>(usable, 72) - 4;
  const std::string heading = Fit(title, inner);
  std::vector<std::string> lines;
  lines.push_back("+-" + Styled(kBold, heading, style.color) +
                  std::string(inner - ColumnsOf(heading) + 1, '-') + "+");
  // The explanation wrapped at the box's width, character by character.
  const std::string safe = SafeText(explanation);
  std::string_view rest = safe;
  // The body runs before the test, so an empty explanation still gets one blank row.
  do {
    const std::string_view row = FitColumns(rest, inner);
    const std::size_t used = ColumnsOf(row);
    lines.push_back("| " + std::string(row) + std::string(inner - used, ' ') + " |");
    // Every character fits a box row, so each row takes some; the guard is for the loop alone.
    rest.remove_prefix(row.empty() ? rest.size() : row.size());
  } while (!rest.empty());
  const std::string button = "[ OK ]";
  const std::size_t left = (inner - button.size()) / 2;
  lines.push_back("| " + std::string(left, ' ') + Styled(kFill, button, style.color) +
                  std::string(inner - left - button.size(), ' ') + " |");
  lines.push_back("+" + std::string(inner + 2, '-') + "+");
  return lines;
}

}  // namespace quillplay::ui
