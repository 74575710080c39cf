#include "ui/desktop/stop_alert.h"

#include <string>
#include <vector>

#include "ui/desktop/alert_dialog.h"

namespace quillplay::ui::desktop {

void RunStopAlert(GtkApplication* application, GtkWindow* parent, const DesktopHost* host,
                  std::string_view title, std::string_view explanation) {
  bool done = false;
  // Where the explanation cannot say why (a path the user never chose, say), the refusal in words
  // takes its place, and the explanation goes with the diagnostic lines.
  const std::string refusal = host->current().feedback.refusal;
  AlertText text{.title = title, .explanation = explanation, .details = {}, .button = "_Quit"};
  if (!refusal.empty()) {
    text.explanation = refusal;
    text.details.emplace_back(explanation);
  }
  for (std::string& line : host->recentDiagnostics()) {
    text.details.push_back(std::move(line));
  }
  GtkWindow* dialog = ShowAlert(application, parent, text, &done);
  // The program's own wait, which dispatches the main context and sees the quitting signals.
  while (!done) {
    if (host->waitOnce()) {
      host->quitLoop();  // the user is quitting: the alert goes, and so will the loop
      done = true;
    }
  }
  gtk_window_destroy(dialog);
  gdk_display_flush(gdk_display_get_default());
}

}  // namespace quillplay::ui::desktop
