// Music sequencing: sequences read from Standard MIDI Files, their tracks, and a real-time player.
#pragma once

#include "platform/files.h"
#include "platform/midi.h"
#include "platform/types.h"

// Incomplete types: a caller can hold and pass these handles but not look inside one. Each is
// distinct, so the compiler refuses a track where a player is expected, which the integer MIDI
// references cannot offer.
struct OpaqueMusicSequence;
struct OpaqueMusicTrack;
struct OpaqueMusicPlayer;
using MusicSequence = OpaqueMusicSequence*;
using MusicTrack = OpaqueMusicTrack*;
using MusicPlayer = OpaqueMusicPlayer*;

using MusicTimeStamp = Float64;  // beats
using MusicSequenceLoadFlags = UInt32;

// Track property: the track's length in beats, one Float64.
constexpr UInt32 kSequenceTrackProperty_TrackLength = 5;

// None of these values repeats a kMIDI status from platform/midi.h, so the number alone tells them
// apart.
constexpr OSStatus kAudioToolboxErr_InvalidSequenceType = -10846;
constexpr OSStatus kAudioToolboxErr_TrackIndexError = -10859;
constexpr OSStatus kAudioToolboxErr_TrackNotFound = -10858;
constexpr OSStatus kAudioToolboxErr_IllegalTrackDestination = -10857;
constexpr OSStatus kAudioToolboxErr_NoSequence = -10854;
constexpr OSStatus kAudioToolboxErr_InvalidPlayerState = -10852;
constexpr OSStatus kAudioToolboxErr_CannotDoInCurrentContext = -10863;
constexpr OSStatus kAudioToolboxErr_InvalidFile = -10875;  // not a readable Standard MIDI File

OSStatus NewMusicSequence(MusicSequence* outSequence);
OSStatus DisposeMusicSequence(MusicSequence sequence);
OSStatus MusicSequenceLoadSMFWithFlags(MusicSequence sequence, const FSRef* file,
                                       MusicSequenceLoadFlags flags);
// MIDIGetDestination gives 0 for an index out of range, so check its result before passing it on
// as the endpoint.
OSStatus MusicSequenceSetMIDIEndpoint(MusicSequence sequence, MIDIEndpointRef endpoint);
OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, UInt32* outNumberOfTracks);
OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, UInt32 trackIndex, MusicTrack* outTrack);
// outData is untyped, so the compiler cannot check it: for the track length it must point to a
// Float64, with ioLength pointing to a UInt32 that holds a byte count.
OSStatus MusicTrackGetProperty(MusicTrack track, UInt32 propertyID, void* outData, UInt32* ioLength);

OSStatus NewMusicPlayer(MusicPlayer* outPlayer);
OSStatus DisposeMusicPlayer(MusicPlayer player);
OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence);
// The time is in beats, not seconds: at a steady 120 beats per minute, 8.0 lies four seconds in.
OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time);
OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime);
OSStatus MusicPlayerPreroll(MusicPlayer player);
OSStatus MusicPlayerStart(MusicPlayer player);
OSStatus MusicPlayerStop(MusicPlayer player);
