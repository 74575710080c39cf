// MIDI service: clients, destinations and their properties.
#pragma once

#include "platform/strings.h"
#include "platform/types.h"

// Object references are handles, never pointers: a stale or made-up one is detected, not followed.
using MIDIObjectRef = UInt32;
using MIDIClientRef = MIDIObjectRef;
using MIDIEndpointRef = MIDIObjectRef;

struct MIDINotification;
using MIDINotifyProc = void (*)(const MIDINotification* message, void* refCon);

extern const CFStringRef kMIDIPropertyName;
extern const CFStringRef kMIDIPropertyMaxSysExSpeed;

constexpr OSStatus kMIDIInvalidClient = -10830;
constexpr OSStatus kMIDIObjectNotFound = -10842;
constexpr OSStatus kMIDIUnknownProperty = -10835;
constexpr OSStatus kMIDIServerStartErr = -10839;
constexpr OSStatus kMIDINotPermitted = -10844;

OSStatus MIDIClientCreate(CFStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon,
                          MIDIClientRef* outClient);

// The destinations are a snapshot taken when the first client is created (or at the first count
// before that), in a stable order.
ItemCount MIDIGetNumberOfDestinations();

// 0 when index is out of range.
MIDIEndpointRef MIDIGetDestination(ItemCount index);

// kMIDIPropertyName: a new string object the caller releases.
OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef propertyID, CFStringRef* str);

// kMIDIPropertyMaxSysExSpeed: bytes per second, 3125 until set; a value of 0 or less is refused.
OSStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32 value);
OSStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32* outValue);
