/*
 * Reads the instrument's limits from environment variables and checks each against its range.
 * ReadUserLimits passes every variable through ReadVariable, which treats unset and empty alike,
 * as no limit, and reports a value that ParseBoundedNumber rejects.
 */
#include "midi/user_limits.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "midi/diagnostic.h"

namespace quillplay::midi {
namespace {

std::optional<std::int64_t> ReadVariable(const char* variable, std::int64_t min, std::int64_t max) {
  const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe): set before start
  if (value == nullptr || value[0] == '\0') {
    return std::nullopt;
  }
  const std::optional<std::int64_t> number = ParseBoundedNumber(value, min, max);
  if (!number) {
    Report(std::string(variable) + "=" + value + " is not a number from " + std::to_string(min) +
           " to " + std::to_string(max) + "; left out");
  }
  return number;
}

}  // namespace

std::optional<std::int64_t> ParseBoundedNumber(std::string_view text, std::int64_t min,
                                               std::int64_t max) {
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  // The number must fill the whole text: "64k" stops at the k, short of `end`, and is rejected. A
  // value too large for 64 bits comes back as an error, not as a wrapped number.
  if (text.empty() || text.front() == '+' || error != std::errc{} || stop != end || number < min ||
      number > max) {
    return std::nullopt;
  }
  return number;
}

UserLimits ReadUserLimits() {
  UserLimits limits;
  limits.sysExSpeed = ReadVariable(kSysExSpeedVariable, kMinSysExSpeed, kMaxSysExSpeed);
  constexpr runtime::Nanos kNanosPerMs = 1'000'000;
  // No gap given means a pause of 0; 250 becomes 250,000,000 nanoseconds.
  limits.sysExGap = ReadVariable(kSysExGapVariable, 0, kMaxSysExGapMs).value_or(0) * kNanosPerMs;
  return limits;
}

}  // namespace quillplay::midi
