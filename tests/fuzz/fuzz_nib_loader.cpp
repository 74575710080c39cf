// Feeds arbitrary text to the interface-description loader. Besides the sanitizers' findings, it
// checks the loader's contract: a refusal is a real failure status with one diagnostic naming the
// file and leaves nothing behind; an accepted description holds only keys a terminal can send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "ui/nib/nib_loader.h"

namespace {

using quillplay::ui::MenuBar;
using quillplay::ui::Nib;
using quillplay::ui::ParseNib;
using quillplay::ui::PushButton;
using quillplay::ui::WindowDescription;

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool UsableKey(char key) {
  return key == 0 || (key > 0x20 && key < 0x7F);
}

void CheckAccepted(const Nib& nib) {
  for (const auto& [name, object] : nib.objects) {
    if (const auto* bar = std::get_if<MenuBar>(&object)) {
      for (const auto& menu : bar->menus) {
        for (const auto& item : menu.items) {
          Require(UsableKey(item.key));
        }
      }
    } else {
      for (const auto& view : std::get<WindowDescription>(object).views) {
        if (const auto* button = std::get_if<PushButton>(&view)) {
          Require(UsableKey(button->key));
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Nib nib;
  std::string diagnostic;
  const OSStatus status = ParseNib(text, "fuzz.nib", &nib, &diagnostic);
  if (status == noErr) {
    CheckAccepted(nib);
  } else {
    Require(status < 0 && (status & 0xFF) != 0);
    Require(nib.objects.empty());
    Require(diagnostic.starts_with("fuzz.nib: ") && diagnostic.find('\n') == std::string::npos);
  }
  return 0;
}
