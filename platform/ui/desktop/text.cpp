/*
 * Repairs text into valid UTF-8 and, for menu labels, then doubles its underscores.
 */
#include "ui/desktop/text.h"

#include <glib.h>

namespace quillplay::ui::desktop {

std::string Displayable(std::string_view text) {
  g_autofree gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return valid;
}

std::string MenuLabel(std::string_view text) {
  std::string label;
  for (const char c : Displayable(text)) {
    label += c;
    // Going byte by byte is enough: no multi-byte UTF-8 sequence contains an ASCII byte.
    if (c == '_') {
      label += '_';
    }
  }
  return label;
}

}  // namespace quillplay::ui::desktop
