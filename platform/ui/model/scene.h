// What a front-end draws, taken from the window system's objects in one piece: the menu bar and
// the front window with its views in the description's order, and the services' feedback.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "ui/model/feedback_lines.h"
#include "ui/nib/nib_loader.h"

namespace quillplay::ui {

// Where a command a front-end sends for the scene comes from, in the command's attributes.
constexpr UInt32 kCommandFromMenu = 1;
constexpr UInt32 kCommandFromControl = 2;

struct Scene {
  bool windowShown = false;  // nothing below is drawn until the program shows its window
  std::string title;
  std::vector<Menu> menus;
  std::vector<ProgressBar> bars;
  std::vector<PushButton> buttons;
  FeedbackLines feedback;  // below the views
};

class UiState;

// The scene as `ui` has it now. Main thread only.
Scene SceneOf(const UiState& ui);

}  // namespace quillplay::ui
