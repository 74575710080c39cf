/*
 * Forwards each activity call to the runtime's Power object, whatever activity value is given.
 */
#include "common/guard.h"
#include "platform/power.h"
#include "runtime/runtime.h"
#include "system/idle_inhibitor.h"

OSErr UpdateSystemActivity(UInt8 /*activity*/) {
  return static_cast<OSErr>(quillplay::common::Guarded([] {
    quillplay::runtime::Power().Activity();
    return noErr;
  }));
}
