// Which front-end shows the window system's objects.
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/report.h"
#include "ui/front_end.h"
#include "ui/text/safe_text.h"

namespace quillplay::ui {
namespace {

// An unset variable and an empty one both come back empty, so callers treat them alike. The view
// points into the environment itself and holds only while that variable is left unchanged.
std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before threads
  return value == nullptr ? std::string_view() : std::string_view(value);
}

bool DisplayNamed() {
  return !Environment("WAYLAND_DISPLAY").empty() || !Environment("DISPLAY").empty();
}

}  // namespace

std::unique_ptr<FrontEnd> MakeFrontEnd(WindowHost& host) {
  const std::string_view chosen = Environment("QUILLPLAY_FRONT_END");
  if (chosen == "headless") {
    return MakeHeadlessFrontEnd();
  }
  if (chosen == "terminal") {
    return MakeTerminalOrHeadlessFrontEnd(host);
  }
  // From here on, unset, "desktop" and unknown values all try the desktop; this flag only decides
  // whether failing to get one is reported.
  const bool named = chosen == "desktop";
  if (!named && !chosen.empty()) {
    common::Report("QUILLPLAY_FRONT_END: unknown front-end " + Quoted(chosen) +
                   "; the choices are desktop, terminal and headless");
  }
  // Stands as the reason when no display is named; otherwise MakeDesktopFrontEnd gives its own.
  std::string why = "no display: neither WAYLAND_DISPLAY nor DISPLAY is set";
  if (DisplayNamed()) {
    if (std::unique_ptr<FrontEnd> desktop = MakeDesktopFrontEnd(host, &why)) {
      return desktop;
    }
  }
  if (named) {
    common::Report("no desktop window: " + why);
  }
  return MakeTerminalOrHeadlessFrontEnd(host);
}

}  // namespace quillplay::ui
