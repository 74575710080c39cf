// A small program on the window system, run by the tests in a bundle of its own (with
// test_program.nib as its qmain.nib), on a pseudo-terminal or without one. Its argument:
// - window: the bar gains 100 every 0.1 s; "not!" prints a line; returns when the loop ends.
// - exit-in-callback: the window, then a line on standard error and exit(3) from a timer tick.
// - alert: a stop alert, then a line once it is dismissed.
// - raise-sighup: raises SIGHUP from a timer; exits 8 from a later one unless the loop ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "platform/ui.h"

namespace {

WindowRef gWindow = nullptr;

HIViewRef Bar() {
  HIViewRef bar = nullptr;
  HIViewFindByID(HIViewGetRoot(gWindow), {FourCC("PROG"), 128}, &bar);
  return bar;
}

OSStatus OnCommand(EventHandlerCallRef, EventRef event, void*) {
  HICommand command{};
  GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                    &command);
  if (command.commandID == FourCC("not!")) {
    const Boolean off = 0;
    SetControlData(Bar(), kControlEntireControl, kControlProgressBarAnimatingTag, 1, &off);
    std::cout << "stop received at " << GetControl32BitValue(Bar()) << "\n";  // no flush here
  } else if (command.commandID == FourCC("othr")) {
    std::cout << "other received\n";
  }
  return eventNotHandledErr;
}

void Advance(EventLoopTimerRef, void*) {
  SetControl32BitValue(Bar(), GetControl32BitValue(Bar()) + 100);
}

void ExitNow(EventLoopTimerRef, void*) {
  static_cast<void>(std::fputs("quillplay: last words\n", stderr));
  std::exit(3);  // NOLINT(concurrency-mt-unsafe): the way out under test
}

int MakeWindow() {
  IBNibRef nib = nullptr;
  OSStatus status = CreateNibReference(CFSTR("qmain"), &nib);
  if (status == noErr) {
    status = SetMenuBarFromNib(nib, CFSTR("MenuBar"));
  }
  if (status == noErr) {
    status = CreateWindowFromNib(nib, CFSTR("MainWindow"), &gWindow);
  }
  if (status != noErr) {
    return status;
  }
  DisposeNibReference(nib);
  const EventTypeSpec type = {kEventClassCommand, kEventCommandProcess};
  InstallEventHandler(GetWindowEventTarget(gWindow), OnCommand, 1, &type, nullptr, nullptr);
  return noErr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "alert") {
    SInt16 item = 0;
    StandardAlert(kAlertStopAlert,
                  reinterpret_cast<const unsigned char*>("\x0b"
                                                         "Alert title"),
                  reinterpret_cast<const unsigned char*>("\x10"
                                                         "Alert explained."),
                  nullptr, &item);
    std::cout << "alert dismissed" << std::endl;
    return 1;
  }
  if (mode == "raise-sighup") {
    InstallEventLoopTimer(
        GetCurrentEventLoop(), 0.01, 0,
        [](EventLoopTimerRef, void*) { static_cast<void>(std::raise(SIGHUP)); }, nullptr, nullptr);
    InstallEventLoopTimer(
        GetCurrentEventLoop(), 0.3, 0,
        [](EventLoopTimerRef, void*) {
          std::exit(8);  // NOLINT(concurrency-mt-unsafe): the way out under test
        },
        nullptr, nullptr);
    RunApplicationEventLoop();
    return 7;
  }
  if (const int status = MakeWindow(); status != noErr) {
    return 2;
  }
  const bool exitInCallback = mode == "exit-in-callback";
  InstallEventLoopTimer(GetCurrentEventLoop(), exitInCallback ? 0.3 : 0.1, 0.1,
                        exitInCallback ? ExitNow : Advance, nullptr, nullptr);
  ShowWindow(gWindow);
  RunApplicationEventLoop();
  std::cout << "loop ended" << std::endl;
  return 0;
}
