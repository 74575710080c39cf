#include "platform/power.h"

#include <exception>

#include "system/idle_inhibitor.h"

OSErr UpdateSystemActivity(UInt8 /*activity*/) {
  try {
    static quillplay::system::IdleInhibitor inhibitor;
    inhibitor.Activity();
    return noErr;
  } catch (const std::exception&) {
    return static_cast<OSErr>(memFullErr);  // no thread or no memory for the worker
  }
}
