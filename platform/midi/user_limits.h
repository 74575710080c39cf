// What a user tells the MIDI service of an instrument's limits, through the environment the
// quillplay command sets: the instrument's SysEx speed and the pause it needs after each SysEx.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "clock/clock.h"

namespace quillplay::midi {

constexpr const char* kSysExSpeedVariable = "QUILLPLAY_SYSEX_SPEED";  // bytes per second
constexpr const char* kSysExGapVariable = "QUILLPLAY_SYSEX_GAP";      // milliseconds

// Below 100 bytes per second a 64 KiB dump takes longer than ten minutes; USB full speed carries
// no more than 10 million.
constexpr std::int64_t kMinSysExSpeed = 100;
constexpr std::int64_t kMaxSysExSpeed = 10'000'000;
constexpr std::int64_t kMaxSysExGapMs = 10'000;

struct UserLimits {
  std::optional<std::int64_t> sysExSpeed;  // the instrument's; wins where lower than the set one
  runtime::Nanos sysExGap = 0;             // after each SysEx's F7
};

// A whole decimal number from `min` to `max`, or nothing.
std::optional<std::int64_t> ParseBoundedNumber(std::string_view text, std::int64_t min,
                                               std::int64_t max);

// From the environment; a value that is not a number in range is reported once and left out.
UserLimits ReadUserLimits();

}  // namespace quillplay::midi
