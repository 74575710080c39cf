/*
 * Builds the path of the MIDI resource from the executable's path, starts playback, and runs the
 * event loop of one window. Failure to load the interface returns an exit status, and failure to
 * form the path or start playback shows an alert; both end the program before the loop. While the
 * loop runs, a repeating timer asks bpoll for the progress and moves the bar, until the stop
 * command removes that timer. The bar is looked up through gDialogWindow, so the window must be
 * created first.
 */
#include "main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "midiout.h"
#include "platform/strings.h"

WindowRef gDialogWindow = nullptr;
EventLoopTimerRef gTimerRef = nullptr;

// Alert titles, by playback status AND 3.
const char* const ErrCode[] = {"OK", "Unexpected Error", "No MIDI Port found",
                               "Cannot open MIDI File Resource"};

namespace {

constexpr std::size_t kPathBufferSize = 1024;
constexpr char kBundleMarker[] = ".app";
constexpr char kResourceSuffix[] = ".app/Contents/Resources/Resource.mid";
constexpr std::size_t kResourceSuffixLength = sizeof(kResourceSuffix) - 1;
// The longest text before the bundle marker whose resource path still fits its buffer.
constexpr std::size_t kMaxBundlePrefixLength = kPathBufferSize - 1 - kResourceSuffixLength;
constexpr std::size_t kAlertTailLength = 250;
constexpr char kConnectInstrumentText[] = "Please connect Quillmarsh to your computer using USB.";

constexpr HIViewID kProgressBarID = {FourCC("PROG"), 128};
constexpr MenuCommand kStopCommand = FourCC("not!");
constexpr EventTimerInterval kFirstPollDelay = 0.1;
constexpr EventTimerInterval kPollInterval = 0.2;
// A failed status whose low 8 bits are zero would read as success once it is the exit status.
constexpr int kStartupFailedStatus = -1;

// The text before the first ".app" of the executable path, followed by the resource suffix. False
// when the executable path or the resource path would not fit its buffer: resourcePath then holds
// the end of the resource path that would have been used, as much of it as fits, for the alert.
bool MakeResourcePath(const char* executablePath, char (&resourcePath)[kPathBufferSize]) {
  const std::size_t executableLength = std::strlen(executablePath);
  if (executableLength < kPathBufferSize) {
    char bundlePath[kPathBufferSize];
    std::memcpy(bundlePath, executablePath, executableLength + 1);
    // The copy is cut at the marker: "/Applications/Demo.app/Contents/MacOS/Demo" becomes
    // "/Applications/Demo". A path without the marker stays whole and still gets the suffix, and
    // an empty one gives a path relative to the working directory.
    if (char* marker = std::strstr(bundlePath, kBundleMarker)) {
      *marker = '\0';
    }
    if (std::strlen(bundlePath) <= kMaxBundlePrefixLength) {
      // The precision only restates the check above, for the compiler's sake.
      static_cast<void>(std::snprintf(resourcePath, kPathBufferSize, "%.*s%s",
                                      static_cast<int>(kMaxBundlePrefixLength), bundlePath,
                                      kResourceSuffix));
      return true;
    }
  }
  // Searches the original argument, since the copy was either never made or already cut. An
  // overlong path with an early marker can still yield a resource path that fits whole; the result
  // is false all the same.
  const char* marker = std::strstr(executablePath, kBundleMarker);
  const std::size_t prefixLength =
      marker != nullptr ? static_cast<std::size_t>(marker - executablePath) : executableLength;
  const std::size_t wholeLength = prefixLength + kResourceSuffixLength;
  // With 1000 characters before the marker, 1036 are wanted and 1023 fit, so the first 13 are
  // dropped and 987 kept. The dropped count cannot exceed the prefix, because the suffix alone
  // fits.
  const std::size_t dropped =
      wholeLength < kPathBufferSize ? 0 : wholeLength - (kPathBufferSize - 1);
  const std::size_t keptPrefixLength = prefixLength - dropped;
  std::memcpy(resourcePath, executablePath + dropped, keptPrefixLength);
  std::memcpy(resourcePath + keptPrefixLength, kResourceSuffix, kResourceSuffixLength + 1);
  return false;
}

// Writes a length byte and then the text, with no terminating zero. The length must be at most 255
// to fit both the byte and the array; the callers pass short literals or at most 250 characters.
void SetPascalString(Str255 out, const char* text, std::size_t length) {
  out[0] = static_cast<unsigned char>(length);
  std::memcpy(out + 1, text, length);
}

[[noreturn]] void ShowStartupAlert(int playbackStatus, const char* resourcePath) {
  Str255 title;
  const char* titleText = ErrCode[playbackStatus & 3];
  SetPascalString(title, titleText, std::strlen(titleText));

  Str255 explanation;
  if (playbackStatus == kPlaybackNoDestination) {
    SetPascalString(explanation, kConnectInstrumentText, sizeof(kConnectInstrumentText) - 1);
  } else {
    const std::size_t length = std::strlen(resourcePath);
    // A path of 300 characters starts at 50, so the alert keeps the last 250, with the file name
    // at the end.
    const std::size_t start = length >= kAlertTailLength ? length - kAlertTailLength : 0;
    SetPascalString(explanation, resourcePath + start, length - start);
  }

  SInt16 itemHit = 0;
  StandardAlert(kAlertStopAlert, title, explanation, nullptr, &itemHit);
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): the player is not running on this road
}

int StartupExitStatus(OSStatus status) {
  // -43 has the low byte 213 and is returned as it is; -256 has a zero low byte and becomes -1,
  // which a shell sees as 255.
  return (status & 0xFF) != 0 ? status : kStartupFailedStatus;
}

void sTimerHandler(EventLoopTimerRef /*timer*/, void* /*userData*/) {
  DoTimerEvent();
}

}  // namespace

HIViewRef* gProgressBarRef() {
  static HIViewRef _progressBar = nullptr;
  // Once found, the view comes from the cache without another search. Before the window exists,
  // the caller gets the address of a null reference, and a later call tries again.
  if (_progressBar != nullptr || gDialogWindow == nullptr) {
    return &_progressBar;
  }
  HIViewRef root = HIViewGetRoot(gDialogWindow);
  if (root != nullptr) {
    HIViewFindByID(root, kProgressBarID, &_progressBar);
  }
  return &_progressBar;
}

void InitProgressBar() {
  HIViewRef bar = *gProgressBarRef();
  if (bar == nullptr) {
    return;
  }
  const Boolean indeterminate = false;
  SetControlData(bar, kControlEntireControl, kControlProgressBarIndeterminateTag,
                 sizeof(indeterminate), &indeterminate);
}

void StopProgress() {
  HIViewRef bar = *gProgressBarRef();
  if (bar == nullptr) {
    return;
  }
  const Boolean animating = false;
  SetControlData(bar, kControlEntireControl, kControlProgressBarAnimatingTag, sizeof(animating),
                 &animating);
}

void SetProgress(float progress) {
  HIViewRef bar = *gProgressBarRef();
  if (bar == nullptr) {
    return;
  }
  SetControl32BitValue(bar, static_cast<SInt32>(progress));
}

float GetProgress() {
  HIViewRef bar = *gProgressBarRef();
  if (bar == nullptr) {
    return 0.0F;
  }
  return static_cast<float>(GetControl32BitValue(bar));
}

void ShowProgress() {
  std::cout << "Progress = " << static_cast<double>(GetProgress()) << "% " << std::endl;
}

void RegisterForEvents(WindowRef window) {
  const EventTypeSpec commandEvent = {kEventClassCommand, kEventCommandProcess};
  InstallEventHandler(GetWindowEventTarget(window), CommandEventHandler, 1, &commandEvent, nullptr,
                      nullptr);
}

OSStatus CommandEventHandler(EventHandlerCallRef /*handlerCallRef*/, EventRef event,
                             void* /*userData*/) {
  return HandleEvent(event);
}

OSStatus HandleEvent(EventRef event) {
  HICommand command = {};
  const OSStatus status = GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr,
                                            sizeof(command), nullptr, &command);
  if (status != noErr || command.commandID != kStopCommand) {
    return eventNotHandledErr;
  }
  // Clearing gTimerRef makes a second stop command, or a later InstallTimer, skip the removal. The
  // bar keeps its last value, which ShowProgress then prints.
  if (gTimerRef != nullptr) {
    SetEventLoopTimerNextFireTime(gTimerRef, kEventDurationForever);
    RemoveEventLoopTimer(gTimerRef);
    gTimerRef = nullptr;
  }
  StopProgress();
  ShowProgress();
  return eventNotHandledErr;
}

SInt16 InstallTimer() {
  static EventLoopTimerUPP networkTimerUPP = nullptr;
  if (networkTimerUPP == nullptr) {
    networkTimerUPP = sTimerHandler;
  }
  // Without this, an earlier timer would go on firing with no reference left to remove it.
  if (gTimerRef != nullptr) {
    RemoveEventLoopTimer(gTimerRef);
    gTimerRef = nullptr;
  }
  const OSStatus status = InstallEventLoopTimer(
      GetCurrentEventLoop(), kFirstPollDelay, kPollInterval, networkTimerUPP, nullptr, &gTimerRef);
  return static_cast<SInt16>(status);
}

void DoTimerEvent() {
  static SInt32 plast = -1;
  const SInt32 progress = bpoll();
  // Polls of 0, 3, 3 and 4 set the bar twice, to 3 and 4. Zero and negative results leave it where
  // it was, and plast starts at -1 so that the first positive result passes.
  if (progress <= 0 || progress == plast) {
    return;
  }
  plast = progress;
  SetProgress(static_cast<float>(progress));
}

int main(int argc, char* argv[]) {
  IBNibRef nibRef = nullptr;
  OSStatus status = CreateNibReference(CFSTR("qmain"), &nibRef);
  if (status != noErr) {
    return StartupExitStatus(status);
  }
  status = SetMenuBarFromNib(nibRef, CFSTR("MenuBar"));
  if (status != noErr) {
    return StartupExitStatus(status);
  }
  status = CreateWindowFromNib(nibRef, CFSTR("MainWindow"), &gDialogWindow);
  if (status != noErr) {
    return StartupExitStatus(status);
  }
  DisposeNibReference(nibRef);

  char resourcePath[kPathBufferSize];
  // An empty argument vector is possible on Linux; the empty path then stands in.
  if (!MakeResourcePath(argc > 0 && argv[0] != nullptr ? argv[0] : "", resourcePath)) {
    ShowStartupAlert(kPlaybackFailed, resourcePath);
  }
  // Playback starts before the window is shown, so a refusal ends in the alert, which does not
  // return, and the event loop is not entered.
  const int playbackStatus = bplay(resourcePath);
  if (playbackStatus != kPlaybackStarted) {
    ShowStartupAlert(playbackStatus, resourcePath);
  }

  RegisterForEvents(gDialogWindow);
  InitProgressBar();
  InstallTimer();
  ShowWindow(gDialogWindow);
  RunApplicationEventLoop();
  return 0;
}
