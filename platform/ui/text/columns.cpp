#include "ui/text/columns.h"

#include <clocale>
#include <cwchar>
#include <memory>
#include <type_traits>

namespace quillplay::ui {
namespace {

struct LocaleDeleter {
  void operator()(std::remove_pointer_t<locale_t>* locale) const { freelocale(locale); }
};
using OwnedLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

// glibc's tables answer only in a UTF-8 locale; the program's own stays "C", so a UTF-8 one is
// used for the call alone.
const OwnedLocale& Utf8Locale() {
  static const OwnedLocale locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr));
  return locale;
}

}  // namespace

int CharacterColumns(char32_t character) {
  if (character < 0x7f) {
    return character >= 0x20 ? 1 : -1;
  }
  const OwnedLocale& utf8 = Utf8Locale();
  if (!utf8) {
    return 2;  // unknown: counted wide, so that a line can be too short but never wraps
  }
  const locale_t previous = uselocale(utf8.get());
  const int columns = wcwidth(static_cast<wchar_t>(character));
  uselocale(previous);
  return columns;
}

}  // namespace quillplay::ui
