// The lines the terminal front-end shows: pure functions of the window system's objects, the
// terminal's width and the animation's phase.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/feedback_lines.h"
#include "ui/nib/nib_loader.h"

namespace quillplay::ui {

struct DrawStyle {
  std::size_t width = 80;  // columns; lines stay below it so that they never wrap
  bool color = true;
  std::size_t phase = 0;  // animation step, advancing ten times a second
};

std::vector<std::string> DrawMenuBar(const MenuBar& bar, const DrawStyle& style);
std::vector<std::string> DrawWindow(std::string_view title,
                                    const std::vector<const ProgressBar*>& bars,
                                    const std::vector<const PushButton*>& buttons,
                                    const DrawStyle& style);
// The destination and status lines that are not empty; while ending, the status alone.
std::vector<std::string> DrawFeedback(const FeedbackLines& feedback, const DrawStyle& style);
std::vector<std::string> DrawAlert(std::string_view title, std::string_view explanation,
                                   const DrawStyle& style);

}  // namespace quillplay::ui
