// The stop alert.
#include <string_view>

#include "common/guard.h"
#include "platform/ui.h"
#include "runtime/runtime.h"
#include "ui/model/state.h"

namespace {

// Reads a Pascal string: the first byte is the length, so the bytes 5, H, e, l, l, o give a view
// of 5 characters. The view points into the caller's bytes and copies nothing.
std::string_view TextOf(ConstStr255Param text) {
  if (text == nullptr) {
    return {};
  }
  return {reinterpret_cast<const char*>(text + 1), text[0]};
}

}  // namespace

OSErr StandardAlert(AlertType /*inAlertType*/, ConstStr255Param inError,
                    ConstStr255Param inExplanation, const AlertStdAlertParamRec* /*inAlertParam*/,
                    SInt16* outItemHit) {
  const OSStatus status = quillplay::common::Guarded([&] {
    quillplay::runtime::Ui().Front().Alert(TextOf(inError), TextOf(inExplanation));
    return noErr;
  });
  // Written whatever the status is.
  if (outItemHit != nullptr) {
    *outItemHit = 1;  // the one button
  }
  return static_cast<OSErr>(status);
}
