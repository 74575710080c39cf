/*
 * Stands in for the platform API with functions that do no real work: they typically record the
 * call, look up a scripted status and fill the out parameters from the script. Handles are
 * addresses inside one static array, which lets the record print them as names such as "track0".
 * The script, record, failures and counters are globals shared by all these functions, so a test
 * calls Reset first, then sets the script and failures, then runs the application code. Callbacks
 * are kept for the test to fetch and call; the fake does not fire them itself.
 */
#include "tests/app/fake_platform.h"

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "common/printable.h"

// The fake's own string objects.
struct __CFString {
  std::string text;
  // When false, CFStringGetCStringPtr returns null for encodings other than UTF-8.
  bool hasMacRoman = true;
  // Holds the result of CFStringGetPrintableUTF8 so that the returned pointer outlives the call;
  // mutable because that function gets the string through a CFStringRef.
  mutable std::string printable;
};

namespace fake {

// Mostly input from the test, but SetControl32BitValue writes barValue back into it.
Script script;

namespace {

std::vector<std::string> calls;
std::map<std::string, std::map<int, OSStatus>> failures;  // operation -> call number (0: all)
// Counted in Result, not in Record, so an operation that does not ask for a Result has no count
// and cannot be made to fail through Fail.
std::map<std::string, int> callCounts;
// Owns the strings that the application has to release. Constant strings are kept elsewhere and do
// not count as live.
std::list<std::unique_ptr<__CFString>> liveStrings;
int installedTimers = 0;
// Index of the next entry of script.playerTimes. It may run past the end, and MusicPlayerGetTime
// clamps it.
std::size_t playerTimeIndex = 0;
EventLoopTimerUPP timerProc = nullptr;
EventHandlerUPP handler = nullptr;

// Distinct addresses for the objects the fake hands out; never dereferenced by the application.
enum Object {
  kNib,
  kWindow,
  kRoot,
  kBar,
  kTarget,
  kApplicationTarget,
  kLoop,
  kSequence,
  kPlayer,
  kTracks,
  // Leaves 64 slots for tracks, indexes 0 to 63, so that a track's address cannot be taken for a
  // timer's.
  kTimers = kTracks + 64,
  // Installed timers are numbered from 1, so the numbers 1 to 63 fit below kObjectCount.
  kObjectCount = kTimers + 64
};
// Only the addresses of these bytes matter; their contents are not used.
char objects[kObjectCount];

template <typename T>
T Handle(int object) {
  return reinterpret_cast<T>(&objects[object]);
}

// The reverse of Handle: turns an address back into its index, or gives -1 for a pointer that does
// not come from the array.
int ObjectOf(const void* handle) {
  const auto* byte = static_cast<const char*>(handle);
  return byte >= objects && byte < objects + kObjectCount ? static_cast<int>(byte - objects) : -1;
}

std::string Name(const void* handle) {
  if (handle == nullptr) {
    return "null";
  }
  const int object = ObjectOf(handle);
  switch (object) {
    case kNib:
      return "nib";
    case kWindow:
      return "window";
    case kRoot:
      return "root";
    case kBar:
      return "bar";
    case kTarget:
      return "target";
    case kApplicationTarget:
      return "application";
    case kLoop:
      return "loop";
    case kSequence:
      return "seq";
    case kPlayer:
      return "player";
    default:
      break;
  }
  // Subtracting the base gives the number: object kTracks + 3 prints as "track3", and kTimers + 1
  // as "timer1".
  if (object >= kTracks && object < kTimers) {
    return "track" + std::to_string(object - kTracks);
  }
  if (object >= kTimers && object < kObjectCount) {
    return "timer" + std::to_string(object - kTimers);
  }
  return "?";
}

std::string Text(CFStringRef string) {
  return string != nullptr ? string->text : "null";
}

std::string Code(FourCharCode code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    // Takes the highest byte first, with shifts of 24, 16, 8 and 0, so 0x41424344 becomes "ABCD".
    text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  }
  return text;
}

// The first byte is the length and the text follows without a terminator: the bytes 3, 'a', 'b',
// 'c' give "abc".
std::string Pascal(ConstStr255Param string) {
  return string != nullptr ? std::string(reinterpret_cast<const char*>(string + 1), string[0])
                           : "null";
}

// Endpoint references are the destination's index plus 1, as MIDIGetDestination makes them, so
// reference 1 prints as "dest0".
std::string EndpointName(MIDIObjectRef object) {
  return "dest" + std::to_string(object - 1);
}

// Joins the arguments with ", " in the stream's default format: a time of 0.0 appears as "0" and
// 0.5 as "0.5". Tests compare these exact texts, so a change of format or argument order changes
// what they must expect.
template <typename... Args>
void Record(const std::string& operation, const Args&... args) {
  std::ostringstream line;
  line << operation << '(';
  // Stays unread when there are no arguments, because the fold below is then empty; hence the
  // attribute.
  [[maybe_unused]] const char* separator = "";
  ((line << separator << args, separator = ", "), ...);
  line << ')';
  calls.push_back(line.str());
}

// The scripted status of this call of operation.
OSStatus Result(const std::string& operation) {
  // Counts successful calls as well, so the nth in Fail means the nth call since Reset, not since
  // Fail.
  const int number = ++callCounts[operation];
  const auto scripted = failures.find(operation);
  if (scripted == failures.end()) {
    return noErr;
  }
  // A status for this exact call wins over the one for every call. With status a for call 2 and b
  // for call 0, the calls 1, 2 and 3 return b, a and b.
  if (const auto nth = scripted->second.find(number); nth != scripted->second.end()) {
    return nth->second;
  }
  const auto every = scripted->second.find(0);
  return every != scripted->second.end() ? every->second : noErr;
}

}  // namespace

// Returns all shared state to its defaults. It also destroys the live strings, so a CFStringRef
// from before must not be used afterwards; constant strings survive.
void Reset() {
  script = Script{};
  calls.clear();
  failures.clear();
  callCounts.clear();
  liveStrings.clear();
  installedTimers = 0;
  playerTimeIndex = 0;
  timerProc = nullptr;
  handler = nullptr;
}

void Fail(const std::string& operation, OSStatus status, int nth) {
  // A second call for the same operation and number replaces the first status.
  failures[operation][nth] = status;
}

// Gives the live record itself, not a copy, so it grows with later calls and Reset empties it.
// Copy it to compare two moments.
const std::vector<std::string>& Calls() {
  return calls;
}

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  names.reserve(calls.size());
  for (const std::string& call : calls) {
    // Record puts a '(' after each operation's name, so the cut is always found.
    names.push_back(call.substr(0, call.find('(')));
  }
  return names;
}

int LiveStrings() {
  return static_cast<int>(liveStrings.size());
}

WindowRef Window() {
  return Handle<WindowRef>(kWindow);
}
HIViewRef Bar() {
  return Handle<HIViewRef>(kBar);
}
// Computes the address without checking that such a timer was installed.
EventLoopTimerRef Timer(int number) {
  return Handle<EventLoopTimerRef>(kTimers + number);
}
EventLoopTimerUPP InstalledTimerProc() {
  return timerProc;
}
EventHandlerUPP InstalledHandler() {
  return handler;
}

}  // namespace fake

using namespace fake;  // NOLINT(google-build-using-namespace): the fake's own definitions follow

// Strings.

CFStringRef CFStringMakeConstantString(const char* utf8) {
  // Map entries do not move when others are added, so the returned addresses stay valid, and equal
  // texts share one object. As a function-local static, the map is built on first use and can
  // already serve the initialisers of other globals.
  static std::map<std::string, __CFString> constants;
  auto& constant = constants[utf8];
  constant.text = utf8;
  return &constant;
}

// Takes exactly length bytes, so the input needs no terminator. The string counts in LiveStrings
// until CFRelease, and its creation is not recorded.
CFStringRef CFStringCreateWithUTF8(const char* utf8, std::size_t length) {
  liveStrings.push_back(
      std::make_unique<__CFString>(__CFString{std::string(utf8, length), true, {}}));
  return liveStrings.back().get();
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
  Record("CFStringGetCStringPtr", Text(string), encoding);
  if (string == nullptr) {
    return nullptr;
  }
  // UTF-8 always succeeds, while any other encoding depends on hasMacRoman. That lets a test force
  // the caller onto its path for a null result.
  return string->hasMacRoman || encoding == kCFStringEncodingUTF8 ? string->text.c_str() : nullptr;
}

const char* CFStringGetUTF8(CFStringRef string) {
  return string != nullptr ? string->text.c_str() : nullptr;
}

// By the platform's own rule, so that the line the application writes is the one users see.
const char* CFStringGetPrintableUTF8(CFStringRef string) {
  if (string == nullptr) {
    return nullptr;
  }
  // The pointer holds until the next call for the same string, which overwrites the buffer, or
  // until the string is released.
  string->printable = quillplay::common::Printable(string->text);
  return string->printable.c_str();
}

void CFRelease(CFTypeRef object) {
  const auto* string = static_cast<CFStringRef>(object);
  // The text must be recorded before the removal below, which destroys a live string.
  Record("CFRelease", Text(string));
  // Matches by address, so releasing a constant string or null is recorded but removes nothing.
  liveStrings.remove_if([string](const auto& live) { return live.get() == string; });
}

// Files.

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  const char* text = reinterpret_cast<const char*>(path);
  Record("FSPathMakeRef", text, isDirectory != nullptr ? "isDirectory" : "null");
  const OSStatus status = Result("FSPathMakeRef");
  if (status == noErr) {
    std::strncpy(ref->path, text, sizeof(ref->path) - 1);
    // strncpy writes no terminator when the path fills the space it is given, so the last byte is
    // set by hand.
    ref->path[sizeof(ref->path) - 1] = '\0';
  }
  return status;
}

// MIDI.

const CFStringRef kMIDIPropertyName = CFSTR("name");
const CFStringRef kMIDIPropertyMaxSysExSpeed = CFSTR("maxSysExSpeed");

OSStatus MIDIClientCreate(CFStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon,
                          MIDIClientRef* outClient) {
  // The callback is recorded as present or null and not kept, so the fake sends no MIDI
  // notifications.
  Record("MIDIClientCreate", Text(name), notifyProc != nullptr ? "proc" : "null",
         notifyRefCon != nullptr ? "refCon" : "null");
  const OSStatus status = Result("MIDIClientCreate");
  if (status == noErr) {
    *outClient = 1;
  }
  return status;
}

ItemCount MIDIGetNumberOfDestinations() {
  Record("MIDIGetNumberOfDestinations");
  return script.destinations.size();
}

MIDIEndpointRef MIDIGetDestination(ItemCount index) {
  Record("MIDIGetDestination", index);
  // References start at 1 so that 0 can mean that there is no such destination: with two
  // destinations, the indexes 0, 1 and 2 give 1, 2 and 0.
  return index < script.destinations.size() ? static_cast<MIDIEndpointRef>(index + 1) : 0;
}

OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef propertyID,
                                     CFStringRef* str) {
  Record("MIDIObjectGetStringProperty", EndpointName(object), Text(propertyID));
  OSStatus status = Result("MIDIObjectGetStringProperty");
  // An unknown object overrides the scripted status. The check also guards the index object - 1
  // below.
  if (object == 0 || object > script.destinations.size()) {
    status = kMIDIObjectNotFound;
  }
  const fake::Destination* destination =
      status == noErr ? &script.destinations[object - 1] : nullptr;
  // A failure already found keeps its own status; a destination with an unreadable name gives
  // kMIDIUnknownProperty.
  if (destination == nullptr || !destination->nameReadable) {
    return status != noErr ? status : kMIDIUnknownProperty;
  }
  // Each successful call makes a new string that the caller owns and must release, which is how
  // LiveStrings shows a leak. The result is the destination's name whatever property was asked
  // for.
  liveStrings.push_back(
      std::make_unique<__CFString>(__CFString{destination->name, destination->hasMacRoman, {}}));
  *str = liveStrings.back().get();
  return noErr;
}

OSStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32 value) {
  Record("MIDIObjectSetIntegerProperty", EndpointName(object), Text(propertyID), value);
  return Result("MIDIObjectSetIntegerProperty");
}

// Reports 0 whatever MIDIObjectSetIntegerProperty was given, since that call only records its
// value. The 0 is written even when the scripted status is a failure.
OSStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID,
                                      SInt32* outValue) {
  Record("MIDIObjectGetIntegerProperty", EndpointName(object), Text(propertyID));
  *outValue = 0;
  return Result("MIDIObjectGetIntegerProperty");
}

// Power.

OSErr UpdateSystemActivity(UInt8 activity) {
  // Without the cast the stream would print a UInt8 as a character instead of a number.
  Record("UpdateSystemActivity", static_cast<int>(activity));
  // OSErr has 16 bits, so a status scripted for this operation must fit in them to arrive
  // unchanged.
  return static_cast<OSErr>(Result("UpdateSystemActivity"));
}

// Sequencing.

OSStatus NewMusicSequence(MusicSequence* outSequence) {
  Record("NewMusicSequence");
  const OSStatus status = Result("NewMusicSequence");
  // The handle is written only on success, so after a scripted failure the caller's variable keeps
  // what it held.
  if (status == noErr) {
    *outSequence = Handle<MusicSequence>(kSequence);
  }
  return status;
}

OSStatus DisposeMusicSequence(MusicSequence sequence) {
  Record("DisposeMusicSequence", Name(sequence));
  return Result("DisposeMusicSequence");
}

OSStatus MusicSequenceLoadSMFWithFlags(MusicSequence sequence, const FSRef* file,
                                       MusicSequenceLoadFlags flags) {
  // Records the path that FSPathMakeRef stored in the FSRef. No file is opened; the tracks come
  // from script.trackLengths.
  Record("MusicSequenceLoadSMFWithFlags", Name(sequence), file->path, flags);
  return Result("MusicSequenceLoadSMFWithFlags");
}

OSStatus MusicSequenceSetMIDIEndpoint(MusicSequence sequence, MIDIEndpointRef endpoint) {
  Record("MusicSequenceSetMIDIEndpoint", Name(sequence), EndpointName(endpoint));
  return Result("MusicSequenceSetMIDIEndpoint");
}

OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, UInt32* outNumberOfTracks) {
  Record("MusicSequenceGetTrackCount", Name(sequence));
  const OSStatus status = Result("MusicSequenceGetTrackCount");
  if (status == noErr) {
    *outNumberOfTracks = static_cast<UInt32>(script.trackLengths.size());
  }
  return status;
}

OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, UInt32 trackIndex, MusicTrack* outTrack) {
  Record("MusicSequenceGetIndTrack", Name(sequence), trackIndex);
  const OSStatus status = Result("MusicSequenceGetIndTrack");
  // The index becomes part of the handle, which is how MusicTrackGetProperty later finds the
  // track's length.
  if (status == noErr) {
    *outTrack = Handle<MusicTrack>(kTracks + static_cast<int>(trackIndex));
  }
  return status;
}

OSStatus MusicTrackGetProperty(MusicTrack track, UInt32 propertyID, void* outData,
                               UInt32* ioLength) {
  Record("MusicTrackGetProperty", Name(track), propertyID, *ioLength);
  OSStatus status = Result("MusicTrackGetProperty");
  // For a handle from outside the array ObjectOf gives -1, so the difference is negative and the
  // cast makes it a huge index, which the range check below rejects.
  const auto index = static_cast<std::size_t>(ObjectOf(track) - kTracks);
  // Answers just the track length, and only when the caller has set ioLength to the exact size of
  // a MusicTimeStamp; other requests get paramErr. A scripted failure is kept as it is.
  if (status == noErr &&
      (propertyID != kSequenceTrackProperty_TrackLength || *ioLength != sizeof(MusicTimeStamp) ||
       index >= script.trackLengths.size())) {
    status = paramErr;
  }
  if (status == noErr) {
    std::memcpy(outData, &script.trackLengths[index], sizeof(MusicTimeStamp));
  }
  return status;
}

OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
  Record("NewMusicPlayer");
  const OSStatus status = Result("NewMusicPlayer");
  if (status == noErr) {
    *outPlayer = Handle<MusicPlayer>(kPlayer);
  }
  return status;
}

OSStatus DisposeMusicPlayer(MusicPlayer player) {
  Record("DisposeMusicPlayer", Name(player));
  return Result("DisposeMusicPlayer");
}

OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence) {
  Record("MusicPlayerSetSequence", Name(player), Name(sequence));
  return Result("MusicPlayerSetSequence");
}

// Recorded only: the time set here does not influence MusicPlayerGetTime, which follows the
// script.
OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time) {
  Record("MusicPlayerSetTime", Name(player), time);
  return Result("MusicPlayerSetTime");
}

OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime) {
  Record("MusicPlayerGetTime", Name(player));
  const OSStatus status = Result("MusicPlayerGetTime");
  // With playerTimes of 0, 4 and 8, successive calls give 0, 4, 8, 8 and so on. A failed call uses
  // up no entry, and an empty list leaves outTime untouched.
  if (status == noErr && !script.playerTimes.empty()) {
    *outTime = script.playerTimes[std::min(playerTimeIndex, script.playerTimes.size() - 1)];
    ++playerTimeIndex;
  }
  return status;
}

OSStatus MusicPlayerPreroll(MusicPlayer player) {
  Record("MusicPlayerPreroll", Name(player));
  return Result("MusicPlayerPreroll");
}

OSStatus MusicPlayerStart(MusicPlayer player) {
  Record("MusicPlayerStart", Name(player));
  return Result("MusicPlayerStart");
}

OSStatus MusicPlayerStop(MusicPlayer player) {
  Record("MusicPlayerStop", Name(player));
  return Result("MusicPlayerStop");
}

// Window system.

OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef) {
  Record("CreateNibReference", Text(inNibName));
  const OSStatus status = Result("CreateNibReference");
  if (status == noErr) {
    *outNibRef = Handle<IBNibRef>(kNib);
  }
  return status;
}

OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName) {
  Record("SetMenuBarFromNib", Name(inNibRef), Text(inName));
  return Result("SetMenuBarFromNib");
}

OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) {
  Record("CreateWindowFromNib", Name(inNibRef), Text(inName));
  const OSStatus status = Result("CreateWindowFromNib");
  if (status == noErr) {
    *outWindow = Window();
  }
  return status;
}

void DisposeNibReference(IBNibRef inNibRef) {
  Record("DisposeNibReference", Name(inNibRef));
}

void ShowWindow(WindowRef window) {
  Record("ShowWindow", Name(window));
}

HIViewRef HIViewGetRoot(WindowRef inWindow) {
  Record("HIViewGetRoot", Name(inWindow));
  // The root is found only for the fake's own window, and script.windowHasRoot can take it away to
  // test that failure.
  return inWindow == Window() && script.windowHasRoot ? Handle<HIViewRef>(kRoot) : nullptr;
}

OSStatus HIViewFindByID(HIViewRef inStartView, HIViewID inID, HIViewRef* outControl) {
  Record("HIViewFindByID", Name(inStartView), Code(inID.signature), inID.id);
  // The bar is found only when the search starts at the root and both parts of the ID match, so a
  // wrong ID in the application fails here as a missing control does.
  if (inStartView != Handle<HIViewRef>(kRoot) || !script.windowHasBar ||
      inID.signature != FourCC("PROG") || inID.id != 128) {
    return errUnknownControl;
  }
  *outControl = Bar();
  return noErr;
}

OSErr SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize,
                     const void* inData) {
  // The type behind inData is unknown here, so just a single byte is read and shown as a number;
  // data of other sizes is recorded as -1.
  const int data = inSize == 1 ? *static_cast<const unsigned char*>(inData) : -1;
  Record("SetControlData", Name(inControl), inPart, Code(inTagName), inSize, data);
  return static_cast<OSErr>(Result("SetControlData"));
}

OSErr GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                     Size inBufferSize, void* inBuffer, Size* outActualSize) {
  Record("GetControlData", Name(inControl), inPart, Code(inTagName), inBufferSize);
  // The buffer is zeroed and its full size reported before the status is looked up, so a scripted
  // failure still leaves zeros behind.
  if (inBufferSize > 0) {
    std::memset(inBuffer, 0, static_cast<std::size_t>(inBufferSize));
  }
  if (outActualSize != nullptr) {
    *outActualSize = inBufferSize;
  }
  return static_cast<OSErr>(Result("GetControlData"));
}

void SetControl32BitValue(ControlRef theControl, SInt32 newValue) {
  Record("SetControl32BitValue", Name(theControl), newValue);
  // Kept so that GetControl32BitValue returns it and a test can read it from the script. A test
  // can also preset it there.
  script.barValue = newValue;
}

SInt32 GetControl32BitValue(ControlRef theControl) {
  Record("GetControl32BitValue", Name(theControl));
  return script.barValue;
}

EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
  Record("GetWindowEventTarget", Name(inWindow));
  return Handle<EventTargetRef>(kTarget);
}

EventTargetRef GetApplicationEventTarget() {
  Record("GetApplicationEventTarget");
  return Handle<EventTargetRef>(kApplicationTarget);
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler,
                             ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef) {
  std::string types;
  for (ItemCount i = 0; i < inNumTypes; ++i) {
    // Builds one text for the whole list: class "abcd" with the kinds 1 and 2 gives "abcd/1
    // abcd/2".
    types +=
        (i > 0 ? " " : "") + Code(inList[i].eventClass) + "/" + std::to_string(inList[i].eventKind);
  }
  Record("InstallEventHandler", Name(inTarget), inHandler != nullptr ? "handler" : "null",
         inNumTypes, types, inUserData != nullptr ? "userData" : "null",
         outRef != nullptr ? "outRef" : "null");
  // Stored even when the scripted status is a failure, and a later installation replaces it, so
  // InstalledHandler gives the most recent one.
  handler = inHandler;
  return Result("InstallEventHandler");
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize,
                           ByteCount* outActualSize, void* outData) {
  Record("GetEventParameter", inEvent != nullptr ? "event" : "null", Code(inName),
         Code(inDesiredType), outActualType != nullptr ? "actualType" : "null", inBufferSize,
         outActualSize != nullptr ? "actualSize" : "null");
  // Succeeds only for a readable event asked for its direct object as a command, with a buffer
  // large enough for the whole HICommand. In other cases outData is not touched.
  if (inEvent == nullptr || !inEvent->readable || inName != kEventParamDirectObject ||
      inDesiredType != typeHICommand || inBufferSize < sizeof(HICommand)) {
    return eventParameterNotFoundErr;
  }
  // Starts from zeros, so the fields other than commandID reach the handler as zero.
  HICommand command = {};
  command.commandID = inEvent->commandID;
  std::memcpy(outData, &command, sizeof(command));
  return noErr;
}

OSStatus ProcessHICommand(const HICommand* inCommand) {
  // Reads the command to record its ID, so inCommand must not be null. The command is not passed
  // on to the installed handler.
  Record("ProcessHICommand", Code(inCommand->commandID));
  return Result("ProcessHICommand");
}

EventLoopRef GetCurrentEventLoop() {
  Record("GetCurrentEventLoop");
  return Handle<EventLoopRef>(kLoop);
}

void RunApplicationEventLoop() {
  Record("RunApplicationEventLoop");
  // Runs the test's function in place of a real loop; this is where a test can call the installed
  // timer proc or handler. Calling an empty std::function would throw, so without one the loop
  // returns at once.
  if (script.eventLoop) {
    script.eventLoop();
  }
}

void QuitApplicationEventLoop() {
  // Only recorded: the loop ends when script.eventLoop returns, not because of this call.
  Record("QuitApplicationEventLoop");
}

OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer) {
  Record("InstallEventLoopTimer", Name(inEventLoop), inFireDelay, inInterval,
         inTimerProc != nullptr ? "proc" : "null", inTimerData != nullptr ? "userData" : "null");
  const OSStatus status = Result("InstallEventLoopTimer");
  if (status == noErr) {
    // Holds just the latest callback. A failed installation changes neither it nor the timer
    // count, so the next success still gets the next number.
    timerProc = inTimerProc;
    *outTimer = Timer(++installedTimers);
  }
  return status;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire) {
  Record("SetEventLoopTimerNextFireTime", Name(inTimer), inNextFire);
  return Result("SetEventLoopTimerNextFireTime");
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
  // The timer count stays as it is, so numbers are not reused after a removal.
  Record("RemoveEventLoopTimer", Name(inTimer));
  return Result("RemoveEventLoopTimer");
}

OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit) {
  // Both texts are Pascal strings and are converted for the record, so a test can check the
  // wording of the alert.
  Record("StandardAlert", inAlertType, Pascal(inError), Pascal(inExplanation),
         inAlertParam != nullptr ? "param" : "null", outItemHit != nullptr ? "itemHit" : "null");
  // The alert returns at once with item 1 as the choice, even when its status is scripted to fail.
  if (outItemHit != nullptr) {
    *outItemHit = 1;
  }
  return static_cast<OSErr>(Result("StandardAlert"));
}
