// The desktop front-end: the window system's objects in a GTK 4 window and dialog, on GLib's
// default main context, which the program's event loop drives. Built as a module of its own.
#include <gtk/gtk.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "ui/desktop/alert_dialog.h"
#include "ui/desktop/desktop_host.h"
#include "ui/desktop/display_loss.h"
#include "ui/desktop/gobject_ptr.h"
#include "ui/desktop/main_context_wait.h"
#include "ui/desktop/main_window.h"
#include "ui/desktop/renderer.h"
#include "ui/desktop/stop_alert.h"
#include "ui/desktop/text.h"

namespace quillplay::ui::desktop {
namespace {

constexpr char kApplicationId[] = "org.quillplay.quillplay";

class DesktopFrontEnd final : public FrontEnd {
 public:
  DesktopFrontEnd(const DesktopHost* host, GObjectPtr<GtkApplication> application)
      : host_(host),
        application_(std::move(application)),
        window_(application_.get(), [this](const MainWindow::Command& command) { Send(command); }) {
  }

  DesktopFrontEnd(const DesktopFrontEnd&) = delete;
  DesktopFrontEnd& operator=(const DesktopFrontEnd&) = delete;

  ~DesktopFrontEnd() override {
    if (DisplayLost()) {
      // Destroying a widget or the application would call the dead display.
      window_.Abandon();
      static_cast<void>(application_.release());
    }
  }

  void PrepareWait(std::vector<pollfd>* fds, std::int64_t now, std::int64_t* deadline) override {
    if (!DisplayLost()) {
      wait_.Prepare(fds, now, deadline);
    }
  }

  void FinishWait(std::span<const pollfd> fds) override {
    if (!DisplayLost()) {
      CheckForLostDisplay(fds);
      wait_.Finish(fds);
    }
  }

  void Invalidate() override { dirty_ = true; }

  void Refresh() override {
    // The feedback comes from the services' threads: its version tells when it has changed.
    if (DisplayLost()) {
      return;
    }
    const Scene scene = host_->current();
    if (dirty_ || scene.feedback.version != feedbackSeen_) {
      dirty_ = false;
      feedbackSeen_ = scene.feedback.version;
      window_.Update(scene);
    }
  }

  // While the loop runs, down the command chain; once the ending has begun, only a quit counts:
  // it gives up what is still being delivered.
  void Send(const MainWindow::Command& command) {
    if (!ending_) {
      host_->sendCommand(command.command, command.attributes, command.menu, command.item);
    } else if (command.command == kHICommandQuit) {
      quitRequested_ = true;
    }
  }

  // The window stays while the program winds down (notes off, output drained), so that what is
  // left of a long SysEx shows in it and a second quit can give it up; it goes with the front-end.
  void LoopEnded() override { ending_ = true; }
  void BeginEnding() override { ending_ = true; }

  bool TakeQuitRequest() override { return std::exchange(quitRequested_, false); }

  void Alert(std::string_view title, std::string_view explanation) override {
    if (DisplayLost()) {
      return;
    }
    RunStopAlert(application_.get(), window_.Window(), host_, title, explanation);
  }

 private:
  const DesktopHost* host_;
  GObjectPtr<GtkApplication> application_;
  MainContextWait wait_;
  MainWindow window_;
  bool dirty_ = true;
  std::uint64_t feedbackSeen_ = 0;
  bool ending_ = false;  // the program runs its loop once
  bool quitRequested_ = false;
};

std::string DisplayName() {
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe): main thread
    if (value != nullptr && value[0] != '\0') {
      return value;
    }
  }
  return {};
}

// The program's names and icon, before GTK opens the display.
bool OpenDisplay() {
  g_set_prgname("quillplay");
  g_set_application_name("Quillplay");
  ChooseRenderer();
  if (gtk_init_check() == FALSE) {
    return false;
  }
  // The icon is in the module's resources, where the desktop's theme does not have it.
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                   "/org/quillplay/quillplay/icons");
  gtk_window_set_default_icon_name(kApplicationId);
  return true;
}

bool ShowRefusal(const char* title, const char* explanation) {
  if (!OpenDisplay()) {
    return false;
  }
  bool done = false;
  GtkWindow* dialog = ShowAlert(
      nullptr, nullptr,
      {.title = title, .explanation = explanation, .details = {}, .button = "_Close"}, &done);
  while (!done) {
    g_main_context_iteration(nullptr, TRUE);
  }
  gtk_window_destroy(dialog);
  gdk_display_flush(gdk_display_get_default());
  return true;
}

bool Make(const DesktopHost* host, std::unique_ptr<FrontEnd>* out, std::string* why) {
  if (!OpenDisplay()) {
    *why = "cannot open the display " + Displayable(DisplayName());
    return false;
  }
  GObjectPtr<GtkApplication> application =
      Adopt(gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE));
  g_autoptr(GError) error = nullptr;
  if (g_application_register(G_APPLICATION(application.get()), nullptr, &error) == FALSE) {
    *why = std::string("cannot start the application: ") + error->message;
    return false;
  }
  WatchForLostDisplay(host->report);
  *out = std::make_unique<DesktopFrontEnd>(host, std::move(application));
  return true;
}

}  // namespace
}  // namespace quillplay::ui::desktop

extern "C" __attribute__((visibility("default"))) bool QuillplayMakeDesktopFrontEnd_1(
    const quillplay::ui::DesktopHost* host, std::unique_ptr<quillplay::ui::FrontEnd>* out,
    std::string* why) {
  try {
    return quillplay::ui::desktop::Make(host, out, why);
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
  } catch (...) {
    *why = "cannot make the window";
  }
  return false;
}

extern "C" __attribute__((visibility("default"))) bool QuillplayShowRefusal_1(
    const char* title, const char* explanation) {
  try {
    return quillplay::ui::desktop::ShowRefusal(title, explanation);
  } catch (...) {
    return false;
  }
}
