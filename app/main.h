// The application shell and its progress window: what the window system calls back, and what the
// shell's own steps share.
#pragma once

#include "platform/ui.h"

// The one window, from the interface description; null until start-up creates it.
extern WindowRef gDialogWindow;
// The poll timer; null while none is installed.
extern EventLoopTimerRef gTimerRef;

// The progress bar of gDialogWindow (view ID "PROG"/128), looked up until found, then cached. The
// operations below do nothing while there is no bar; GetProgress then gives 0.
HIViewRef* gProgressBarRef();
void InitProgressBar();
void StopProgress();
void SetProgress(float progress);
float GetProgress();
// One line on standard output: "Progress = <value>% ".
void ShowProgress();

// The stop command "not!" removes the poll timer, stops the bar's animation and shows the progress
// line; every command passes on to the next handler.
void RegisterForEvents(WindowRef window);
OSStatus CommandEventHandler(EventHandlerCallRef handlerCallRef, EventRef event, void* userData);
OSStatus HandleEvent(EventRef event);

// The poll timer: first tick 0.1 s after installation, then every 0.2 s; replaces any earlier one.
SInt16 InstallTimer();
void DoTimerEvent();
