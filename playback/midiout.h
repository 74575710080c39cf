// Sequence playback: starts the bundle's MIDI file on the chosen destination, then follows it to
// its end.
#pragma once

#include "platform/sequencing.h"

// Playback status of bplay.
constexpr int kPlaybackStarted = 0;
constexpr int kPlaybackNoDestination = 2;
constexpr int kPlaybackFailed = 3;

// The playback state: set by bplay only once the player has started, read by bpoll.
extern MusicPlayer Player;
extern MusicSequence Seq;
extern Float64 SeqLen;  // beats: the longest track plus a two-beat tail

// The destination choice, which the launcher's listing uses too: a name begins with the prefix,
// and the last destination of `count` whose name does is chosen, else 0; *matched tells which.
constexpr char kDestinationPrefix[] = "Quillmarsh";
bool NameHasPrefix(MIDIEndpointRef destination);
SInt32 ChooseDestination(SInt32 count, bool* matched);

// Loads the Standard MIDI File at path, plays it to the destination whose name begins with
// "Quillmarsh" (the last such, else the first of all) and returns the playback status.
int bplay(char* path);

// The progress in thousandths of SeqLen (0 to 999). Once the span has been played (or the player's
// time cannot be read) it stops and disposes of the player and ends the process with status 0.
int bpoll();
