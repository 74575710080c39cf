// Power activity: tells the system that the machine is in use, holding off idle sleep.
#pragma once

#include "platform/types.h"

constexpr UInt8 OverallAct = 0;

// The first call takes an idle-sleep inhibitor; later calls keep it; it is let go a minute after the
// last call, and at exit. Never blocks for more than a few milliseconds. Does nothing where the system
// offers no inhibitor.
OSErr UpdateSystemActivity(UInt8 activity);
