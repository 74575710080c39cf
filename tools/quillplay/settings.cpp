/*
 * Turns the user's settings text into a default port and a list of per-destination sections, then
 * picks the section for one destination. ReadSettings finds and loads the file and hands its text
 * to ParseSettings, which stops at the first bad line and yields nothing. An absent file gives
 * empty settings instead, so a caller can tell the two apart. SettingsFor works on the parsed
 * result, where the order of sections decides which one wins.
 */
#include "settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/errno_text.h"
#include "common/report.h"
#include "midi/user_limits.h"

namespace quillplay::launcher {
namespace {

// A settings file this long is not one.
constexpr std::size_t kMaxSettingsBytes = std::size_t{64} * 1024;

// Carriage returns go too, so a file with CRLF line ends parses the same. Blank text gives an
// empty view; otherwise the result points into `text`.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A relative or empty XDG_CONFIG_HOME counts as unset, but an absolute one is final: HOME is not
// tried when no file is there. Empty when neither variable is absolute.
std::string SettingsPath() {
  // NOLINTBEGIN(concurrency-mt-unsafe): one thread
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return std::string(config) + "/quillplay/settings";
  }
  const char* home = std::getenv("HOME");
  // NOLINTEND(concurrency-mt-unsafe)
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.config/quillplay/settings";
  }
  return {};
}

}  // namespace

std::optional<Settings> ParseSettings(std::string_view text, const std::string& path) {
  Settings settings{.path = path, .port = std::nullopt, .destinations = {}};
  std::size_t number = 0;
  const auto fail = [&](const std::string& problem) {
    common::Report(path + ": line " + std::to_string(number) + ": " + problem);
    return std::nullopt;
  };
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      // A lone "[" already fails the first test, so size() - 2 is not computed for a line of one
      // character.
      if (line.back() != ']' || Trimmed(line.substr(1, line.size() - 2)).empty()) {
        return fail("a section is a destination's name in brackets, such as [SY-55 MIDI 1]");
      }
      settings.destinations.push_back(
          {.destination = std::string(Trimmed(line.substr(1, line.size() - 2))),
           .sysExSpeed = std::nullopt,
           .sysExGapMs = std::nullopt});
      continue;
    }
    // Only the first equals sign splits: "port = a=b" gives the value "a=b". A # after a value is
    // part of that value.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return fail("expected NAME = VALUE, a [destination] or a # comment");
    }
    const std::string name(Trimmed(line.substr(0, equals)));
    const std::string value(Trimmed(line.substr(equals + 1)));
    if (value.empty()) {
      return fail(name + " has no value");
    }
    // Position decides the meaning: port is accepted only above the first section, and a repeated
    // one replaces the earlier value.
    if (settings.destinations.empty()) {
      if (name != "port") {
        return fail("unknown setting \"" + name + "\" before any [destination] (only port)");
      }
      settings.port = value;
      continue;
    }
    DestinationSettings& section = settings.destinations.back();
    if (name == "sysex-speed") {
      section.sysExSpeed =
          midi::ParseBoundedNumber(value, midi::kMinSysExSpeed, midi::kMaxSysExSpeed);
      if (!section.sysExSpeed) {
        return fail("sysex-speed takes bytes per second from " +
                    std::to_string(midi::kMinSysExSpeed) + " to " +
                    std::to_string(midi::kMaxSysExSpeed) + ", not \"" + value + "\"");
      }
    } else if (name == "sysex-gap") {
      // Zero is a valid pause, distinct from an unset one, which stays nullopt.
      section.sysExGapMs = midi::ParseBoundedNumber(value, 0, midi::kMaxSysExGapMs);
      if (!section.sysExGapMs) {
        return fail("sysex-gap takes milliseconds from 0 to " +
                    std::to_string(midi::kMaxSysExGapMs) + ", not \"" + value + "\"");
      }
    } else {
      return fail("unknown setting \"" + name + "\" (sysex-speed or sysex-gap)");
    }
  }
  return settings;
}

std::optional<Settings> ReadSettings() {
  const std::string path = SettingsPath();
  if (path.empty()) {
    return Settings{};
  }
  // Only a file that is there counts: where none can be seen (no folder, one this user may not
  // search), the run is as without settings.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Settings{};
  }
  // Tested before opening, since opening a FIFO for reading would wait for a writer.
  if (!S_ISREG(info.st_mode)) {
    common::Report(path + ": not a regular file");
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    common::Report(path + ": " + common::ErrnoText(errno));
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!file.good() && !file.eof()) {
    common::Report(path + ": cannot be read");
    return std::nullopt;
  }
  if (text.str().size() > kMaxSettingsBytes) {
    common::Report(path + ": longer than " + std::to_string(kMaxSettingsBytes) +
                   " bytes: not a settings file");
    return std::nullopt;
  }
  return ParseSettings(text.str(), path);
}

// The pointer returned leads into `settings`, which must outlive it with its sections unchanged.
const DestinationSettings* SettingsFor(const Settings& settings,
                                       const std::vector<midi::DescribedDestination>& destinations,
                                       std::size_t chosen) {
  for (const DestinationSettings& section : settings.destinations) {
    // The name is resolved against the full list, so a section that resolves to another
    // destination is passed over. A second section for the same destination is not merged with the
    // first.
    if (midi::ChoosePort(destinations, section.destination).index == chosen) {
      return &section;
    }
  }
  return nullptr;
}

}  // namespace quillplay::launcher
