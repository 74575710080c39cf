// The settings a user keeps: a default port, and per destination its SysEx speed and pause.
//
//   # $XDG_CONFIG_HOME/quillplay/settings (else ~/.config/quillplay/settings)
//   port = SY-55
//
//   [SY-55 MIDI 1]
//   sysex-speed = 30000
//   sysex-gap = 40
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/port_choice.h"

namespace quillplay::launcher {

// A section: the destination it names, as --port names one.
struct DestinationSettings {
  std::string destination;
  std::optional<std::int64_t> sysExSpeed;
  std::optional<std::int64_t> sysExGapMs;
};

struct Settings {
  std::string path;  // where they were read from; empty when there is no file
  std::optional<std::string> port;
  std::vector<DestinationSettings> destinations;
};

// The settings in `text`, read from `path`; nothing after one line naming the file, the line and
// the problem.
std::optional<Settings> ParseSettings(std::string_view text, const std::string& path);

// The user's settings file, or empty settings where there is none; nothing after one line when it
// cannot be read or is malformed.
std::optional<Settings> ReadSettings();

// The first section that names `destinations[chosen]`, as --port would name it; null when none
// does.
const DestinationSettings* SettingsFor(const Settings& settings,
                                       const std::vector<midi::DescribedDestination>& destinations,
                                       std::size_t chosen);

}  // namespace quillplay::launcher
