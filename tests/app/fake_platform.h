// A fake of the whole platform API for the application's tests: each test scripts the results, and
// every call is recorded as "Name(arguments)" so that a test can check the order and the arguments.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/midi.h"
#include "platform/power.h"
#include "platform/sequencing.h"
#include "platform/strings.h"
#include "platform/ui.h"

// An event whose direct object is a command record, or cannot be read.
struct OpaqueEventRef {
  bool readable = true;
  MenuCommand commandID = 0;
};

namespace fake {

struct Destination {
  std::string name;
  bool nameReadable = true;  // false: the name property read fails
  bool hasMacRoman = true;   // false: the name has no Mac OS Roman form
};

struct Script {
  std::vector<Destination> destinations;
  std::vector<MusicTimeStamp> trackLengths;
  // Successive results of MusicPlayerGetTime; the last one repeats.
  std::vector<MusicTimeStamp> playerTimes = {0.0};
  bool windowHasRoot = true;
  bool windowHasBar = true;
  SInt32 barValue = 0;
  // What RunApplicationEventLoop does before it returns.
  std::function<void()> eventLoop;
};

// The script of the current test; Reset restores the defaults and clears the record.
extern Script script;
void Reset();

// The nth call (from 1) of operation returns status; nth 0 makes every call return it.
void Fail(const std::string& operation, OSStatus status, int nth = 0);

// Every call so far, in order, as "Name(arguments)", and the names alone.
const std::vector<std::string>& Calls();
std::vector<std::string> CallNames();

// String objects handed out by MIDIObjectGetStringProperty and not yet released.
int LiveStrings();

// What the fake hands out, as the application receives it.
WindowRef Window();
HIViewRef Bar();
EventLoopTimerRef Timer(int number);  // the number-th installed timer, from 1
EventLoopTimerUPP InstalledTimerProc();
EventHandlerUPP InstalledHandler();

}  // namespace fake
