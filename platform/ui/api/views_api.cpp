// Views: the root of a window, search by view ID, and the progress bar's data and value.
#include <algorithm>
#include <vector>

#include "common/guard.h"
#include "platform/ui.h"
#include "runtime/runtime.h"
#include "ui/model/state.h"

using quillplay::common::Guarded;
using quillplay::common::GuardedOr;
using quillplay::runtime::Ui;
using quillplay::ui::Id;
using quillplay::ui::IdFromRef;
using quillplay::ui::ProgressBar;
using quillplay::ui::RefFromId;

namespace {

// Null means either an unknown reference or a view of another kind. SetControlData and
// GetControlData look the view up first, to give the two cases different errors.
ProgressBar* FindProgressBar(ControlRef control) {
  quillplay::ui::View* view = Ui().FindView(IdFromRef(control));
  return view == nullptr ? nullptr : std::get_if<ProgressBar>(&view->content);
}

// Returns the address of the flag inside the bar, so that one lookup serves reading, writing and
// telling which flag it is.
bool* ProgressBarFlag(ProgressBar* bar, ResType tag) {
  if (tag == kControlProgressBarIndeterminateTag) {
    return &bar->indeterminate;
  }
  if (tag == kControlProgressBarAnimatingTag) {
    return &bar->animating;
  }
  return nullptr;
}

}  // namespace

HIViewRef HIViewGetRoot(WindowRef inWindow) {
  return GuardedOr<HIViewRef>(nullptr, [&]() -> HIViewRef {
    const quillplay::ui::Window* window = Ui().FindWindow(IdFromRef(inWindow));
    return window == nullptr ? nullptr : RefFromId<HIViewRef>(window->root);
  });
}

OSStatus HIViewFindByID(HIViewRef inStartView, HIViewID inID, HIViewRef* outControl) {
  return Guarded([&] {
    // After this check *outControl is written only on a match; a failed search leaves it as it
    // was.
    if (outControl == nullptr || Ui().FindView(IdFromRef(inStartView)) == nullptr) {
      return paramErr;
    }
    // Depth first, in the order the description lists the views; no recursion.
    std::vector<Id> pending{IdFromRef(inStartView)};
    while (!pending.empty()) {
      const Id id = pending.back();
      pending.pop_back();
      const quillplay::ui::View* view = Ui().FindView(id);
      // A child's id that no longer leads to a view is passed over, and the search goes on.
      if (view == nullptr) {
        continue;
      }
      // The start view itself never matches, even if it has the ID looked for; only views below it
      // do.
      if (id != IdFromRef(inStartView) && view->viewId.signature == inID.signature &&
          view->viewId.id == inID.id) {
        *outControl = RefFromId<HIViewRef>(id);
        return noErr;
      }
      // Pushed in reverse because the last entry is taken first. If the root holds A and B, and A
      // holds C, pending becomes B, A; A is taken and C pushed, so the visits run A, C, B.
      pending.insert(pending.end(), view->children.rbegin(), view->children.rend());
    }
    return errUnknownControl;
  });
}

OSErr SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize,
                     const void* inData) {
  return static_cast<OSErr>(Guarded([&]() -> OSStatus {
    if (Ui().FindView(IdFromRef(inControl)) == nullptr || inData == nullptr) {
      return paramErr;
    }
    ProgressBar* bar = FindProgressBar(inControl);
    bool* flag = bar == nullptr ? nullptr : ProgressBarFlag(bar, inTagName);
    if (flag == nullptr || inPart != kControlEntireControl) {
      return errUnknownControl;
    }
    // The size must match exactly here, while GetControlData also accepts a larger buffer.
    if (inSize != static_cast<Size>(sizeof(Boolean))) {
      return paramErr;
    }
    // Any nonzero byte counts as true, so 1 and 2 set the same value.
    const bool value = *static_cast<const Boolean*>(inData) != 0;
    // Setting the value a flag already has does nothing, so repeated calls cause no needless
    // change notice.
    if (*flag != value) {
      // Comparing addresses tells which flag was found. The display is stopped only when animating
      // goes from true to false, not when it is already off.
      if (flag == &bar->animating && !value) {
        Ui().StopDisplay();  // the progress shown no longer follows the music
      }
      *flag = value;
      Ui().Changed();
    }
    return noErr;
  }));
}

OSErr GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                     Size inBufferSize, void* inBuffer, Size* outActualSize) {
  return static_cast<OSErr>(Guarded([&]() -> OSStatus {
    if (Ui().FindView(IdFromRef(inControl)) == nullptr) {
      return paramErr;
    }
    ProgressBar* bar = FindProgressBar(inControl);
    const bool* flag = bar == nullptr ? nullptr : ProgressBarFlag(bar, inTagName);
    if (flag == nullptr || inPart != kControlEntireControl) {
      return errUnknownControl;
    }
    // The size is given before the buffer is looked at, so a caller can pass a null buffer just to
    // learn it, and also gets it when the buffer proves too small.
    if (outActualSize != nullptr) {
      *outActualSize = sizeof(Boolean);
    }
    // With neither a buffer nor a place for the size there is nothing to answer, which is an
    // error.
    if (inBuffer == nullptr) {
      return static_cast<OSErr>(outActualSize != nullptr ? noErr : paramErr);
    }
    if (inBufferSize < static_cast<Size>(sizeof(Boolean))) {
      return paramErr;
    }
    *static_cast<Boolean*>(inBuffer) = *flag ? 1 : 0;
    return noErr;
  }));
}

void SetControl32BitValue(ControlRef theControl, SInt32 newValue) {
  Guarded([&]() -> OSStatus {
    ProgressBar* bar = FindProgressBar(theControl);
    // Other controls are ignored without a report, since the function cannot return an error.
    if (bar == nullptr) {
      return noErr;
    }
    // With a range of 0 to 100, 130 is stored as 100 and -5 as 0. std::clamp requires that the
    // minimum is not above the maximum.
    const SInt32 value = std::clamp(newValue, bar->minimum, bar->maximum);
    if (bar->value != value) {
      bar->value = value;
      Ui().Changed();
    }
    return noErr;
  });
}

SInt32 GetControl32BitValue(ControlRef theControl) {
  return GuardedOr<SInt32>(0, [&]() -> SInt32 {
    const ProgressBar* bar = FindProgressBar(theControl);
    // A result of 0 can also mean that the control is not a progress bar.
    return bar == nullptr ? 0 : bar->value;
  });
}
