/*
 * Hands each activity call to the idle inhibitor; the activity value is ignored.
 */
#include "platform/power.h"

#include "runtime/guard.h"
#include "system/idle_inhibitor.h"

OSErr UpdateSystemActivity(UInt8 /*activity*/) {
  return static_cast<OSErr>(quillplay::runtime::Guarded([] {
    quillplay::system::TheIdleInhibitor().Activity();
    return noErr;
  }));
}
