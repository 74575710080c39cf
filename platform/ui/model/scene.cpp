/*
 * Copies the menu bar, the front window and its views into one Scene, so that a front-end draws
 * from a snapshot. Before a window is shown, only the feedback and the menus are filled in.
 */
#include "ui/model/scene.h"

#include <variant>

#include "ui/model/state.h"

namespace quillplay::ui {

Scene SceneOf(const UiState& ui) {
  Scene scene;
  scene.feedback = FeedbackLinesOf(ui);
  if (const MenuBar* bar = ui.Menus()) {
    scene.menus = bar->menus;
  }
  const Window* window = ui.FindWindow(ui.FrontWindow());
  if (window == nullptr) {
    return scene;
  }
  scene.windowShown = window->shown;
  scene.title = window->title;
  // Depth first, in the order the description lists the views; no recursion.
  std::vector<Id> pending{window->root};
  while (!pending.empty()) {
    const View* view = ui.FindView(pending.back());
    pending.pop_back();
    if (view == nullptr) {
      continue;
    }
    if (const auto* bar = std::get_if<ProgressBar>(&view->content)) {
      scene.bars.push_back(*bar);
    } else if (const auto* button = std::get_if<PushButton>(&view->content)) {
      scene.buttons.push_back(*button);
    }
    // Children are pushed in reverse, so the first one listed is on top of the stack and is
    // visited next.
    pending.insert(pending.end(), view->children.rbegin(), view->children.rend());
  }
  return scene;
}

}  // namespace quillplay::ui
