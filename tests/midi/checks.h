// Checks made inside a child process: a failed one prints a line that the parent shows.
#pragma once

#include <cstdio>
#include <string>

#include "platform/midi.h"

namespace quillplay::midi::test {

inline bool Check(bool holds, const std::string& what) {
  if (!holds) {
    std::printf("failed: %s\n", what.c_str());
  }
  return holds;
}

inline bool IsFailure(OSStatus status) {
  return status < 0 && (status & 0xFF) != 0;
}

// The destination's name, or "(none)".
inline std::string NameOf(MIDIObjectRef object) {
  CFStringRef name = nullptr;
  if (MIDIObjectGetStringProperty(object, kMIDIPropertyName, &name) != noErr) {
    return "(none)";
  }
  std::string text = CFStringGetUTF8(name);
  CFRelease(name);
  return text;
}

}  // namespace quillplay::midi::test
