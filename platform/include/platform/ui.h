// Window system: interface descriptions, windows, views, the event loop, timers, commands, alerts.
#pragma once

#include "platform/strings.h"
#include "platform/types.h"

// Declares the window system's interface: opaque handles, the records and codes passed with them,
// and free functions that act on them. A nib reference yields windows, a window's root view leads
// to its controls by id, and control data travels as untyped bytes named by a tag. Commands and
// timers come back through plain function pointers, each given the untyped user data registered
// with it. The structs declared here without a body keep the handle types distinct, so a window
// cannot be passed where a timer is wanted.
struct OpaqueIBNibRef;
struct OpaqueWindowPtr;
struct OpaqueControlRef;
struct OpaqueEventTargetRef;
struct OpaqueEventHandlerRef;
struct OpaqueEventHandlerCallRef;
struct OpaqueEventRef;
struct OpaqueEventLoopRef;
struct __EventLoopTimer;

using IBNibRef = OpaqueIBNibRef*;
using WindowRef = OpaqueWindowPtr*;
using ControlRef = OpaqueControlRef*;
using HIViewRef = ControlRef;
using EventTargetRef = OpaqueEventTargetRef*;
using EventHandlerRef = OpaqueEventHandlerRef*;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;
using EventRef = OpaqueEventRef*;
using EventLoopRef = OpaqueEventLoopRef*;
using EventLoopTimerRef = __EventLoopTimer*;

using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent,
                                         void* inUserData);
using EventHandlerUPP = EventHandlerProcPtr;
using EventLoopTimerProcPtr = void (*)(EventLoopTimerRef inTimer, void* inUserData);
using EventLoopTimerUPP = EventLoopTimerProcPtr;

using EventTimerInterval = Float64;  // seconds
using EventParamName = OSType;
using EventParamType = OSType;
using ResType = OSType;
using ByteCount = std::size_t;
using Size = long;
using ControlPartCode = SInt16;
using AlertType = SInt16;
using MenuRef = UInt32;
using MenuItemIndex = UInt16;
using MenuCommand = UInt32;

// Names one sort of event by its class and its kind within that class. InstallEventHandler takes
// an array of these, so one handler can serve several sorts.
struct EventTypeSpec {
  UInt32 eventClass;
  UInt32 eventKind;
};

// Passed by value to HIViewFindByID; both the signature and the number make up the id.
struct HIViewID {
  OSType signature;
  SInt32 id;
};

#pragma pack(push, 2)
// Packing to 2 bytes keeps padding out: 4 + 4 for the first two fields, then 4 + 2 for the menu
// part, 14 in all. Natural alignment would round the menu part up to 8 and the record to 16.
struct HICommand {
  UInt32 attributes;
  MenuCommand commandID;
  struct {
    MenuRef menuRef;
    MenuItemIndex menuItemIndex;
  } menu;
};
#pragma pack(pop)
static_assert(sizeof(HICommand) == 14, "the command record is 14 bytes");

// Incomplete here, so code that sees only this header can pass a pointer to one but cannot build
// one.
struct AlertStdAlertParamRec;

constexpr UInt32 kEventClassCommand = FourCC("cmds");
constexpr UInt32 kEventCommandProcess = 1;
constexpr EventParamName kEventParamDirectObject = FourCC("----");
constexpr EventParamType typeHICommand = FourCC("hcmd");
// Packed from its characters, first one highest: 0x71756974.
constexpr MenuCommand kHICommandQuit = FourCC("quit");
constexpr ResType kControlProgressBarIndeterminateTag = FourCC("inde");
constexpr ResType kControlProgressBarAnimatingTag = FourCC("anim");
constexpr ControlPartCode kControlEntireControl = 0;
constexpr AlertType kAlertStopAlert = 0;
// Intervals are seconds in floating point, so this negative value cannot be mistaken for a real
// length of time.
constexpr EventTimerInterval kEventDurationForever = -1.0;

constexpr OSStatus eventParameterNotFoundErr = -9870;
// SetControlData and GetControlData return the 16-bit OSErr, so a status meant for them must fit
// in it; this one does, the lowest being -32768.
constexpr OSStatus errUnknownControl = -30584;  // tag not known to the control
constexpr OSStatus errInvalidWindowRef = -5600;
constexpr OSStatus errNibFileNotFound = -9882;   // 'qmain.nib' missing or unreadable
constexpr OSStatus errNibMalformed = -9883;      // not a valid interface description
constexpr OSStatus errNibObjectNotFound = -9884; // no object of that name, or of the wrong kind

// Interface descriptions: NAME.nib in the Resources folder of the bundle holding the executable.
OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef);
OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName);
OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow);
// Takes the handle by value, so the caller's variable still holds the old pointer afterwards and
// must not be used again.
void DisposeNibReference(IBNibRef inNibRef);

void ShowWindow(WindowRef window);

// Views.
HIViewRef HIViewGetRoot(WindowRef inWindow);
// The view comes back through outControl, the return value being only the status. As HIViewRef is
// the same type as ControlRef, the result goes to the control calls without a cast.
OSStatus HIViewFindByID(HIViewRef inStartView, HIViewID inID, HIViewRef* outControl);
OSErr SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize,
                     const void* inData);
// The buffer is untyped, so its size and type must suit the tag asked for.
OSErr GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                     Size inBufferSize, void* inBuffer, Size* outActualSize);
void SetControl32BitValue(ControlRef theControl, SInt32 newValue);
// Returns the bare value, which leaves no separate way to report a failure.
SInt32 GetControl32BitValue(ControlRef theControl);

// Events and commands.
EventTargetRef GetWindowEventTarget(WindowRef inWindow);
// Handlers installed here come second for a command sent by ProcessHICommand, after those of the
// front window.
EventTargetRef GetApplicationEventTarget();
// inNumTypes counts the entries of inList, not bytes. inUserData reaches the handler as a bare
// pointer, so what it points to must live as long as the handler can be called.
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef);
// For a command event, the name is kEventParamDirectObject, the type typeHICommand and the buffer
// an HICommand of 14 bytes.
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize,
                           ByteCount* outActualSize, void* outData);
// Sends a command to the front window's handlers, then to the application's.
OSStatus ProcessHICommand(const HICommand* inCommand);

// The event loop of the main thread.
EventLoopRef GetCurrentEventLoop();
void RunApplicationEventLoop();
void QuitApplicationEventLoop();
// Both times are in seconds, so 0.05 means 50 milliseconds. The callback receives the timer itself
// along with inTimerData, and can therefore reschedule or remove it.
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer);
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer);

// A modal alert: returns once dismissed (at once where nothing can be shown).
OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit);
