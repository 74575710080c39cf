/*
 * Turns the launcher's playlist text into a list of files, and a song position into the file
 * playing there with its elapsed time. ParsePlaylist refuses negative times; NowPlayingAt relies
 * on that and on the files standing in order of their start. The text functions work from its
 * result alone and keep no state.
 */
#include "ui/model/now_playing.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "ui/text/safe_text.h"

namespace quillplay::ui {
namespace {

// A name longer than this is cut, so that the time and the destination stay on the line.
constexpr std::size_t kNameColumns = 40;

// The space after the number is required and consumed: "0 92000 song.mid" gives 0 and leaves
// "92000 song.mid". On failure the line is unchanged.
bool TakeNumber(std::string_view* line, std::int64_t* number) {
  const char* const end = line->data() + line->size();
  const auto [next, error] = std::from_chars(line->data(), end, *number);
  if (error != std::errc() || next == end || *next != ' ' || *number < 0) {
    return false;
  }
  line->remove_prefix(static_cast<std::size_t>(next - line->data()) + 1);
  return true;
}

}  // namespace

std::vector<PlayedFile> ParsePlaylist(std::string_view text) {
  std::vector<PlayedFile> files;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    PlayedFile file;
    // One bad line, even a blank one, discards the whole list, so a caller never gets part of a
    // run.
    if (!TakeNumber(&line, &file.startMs) || !TakeNumber(&line, &file.lengthMs)) {
      return {};
    }
    file.name = std::string(line);
    files.push_back(std::move(file));
  }
  return files;
}

std::optional<NowPlaying> NowPlayingAt(const std::vector<PlayedFile>& files, std::int64_t ms) {
  if (files.empty() || ms < 0) {
    return std::nullopt;
  }
  std::size_t index = 0;
  while (index + 1 < files.size() && files[index + 1].startMs <= ms) {
    ++index;
  }
  const PlayedFile& file = files[index];
  const std::int64_t total = file.lengthMs / 1000;
  // With starts 0 and 95000 and a first file of 92000, position 93000 is still in file 1: 93 s is
  // held to 92, its end. Before the first start the difference is negative and becomes 0.
  return NowPlaying{
      .name = file.name,
      .number = index + 1,
      .count = files.size(),
      .elapsedSeconds = std::clamp((ms - file.startMs) / 1000, std::int64_t{0}, total),
      .totalSeconds = total};
}

std::string MinutesAndSeconds(std::int64_t seconds) {
  char text[32];
  static_cast<void>(std::snprintf(text, sizeof text, "%lld:%02lld",
                                  static_cast<long long>(seconds / 60),
                                  static_cast<long long>(seconds % 60)));
  return text;
}

std::string NowPlayingName(const NowPlaying& playing) {
  const std::string safe = SafeText(playing.name);
  std::string name = safe;
  if (ColumnsOf(safe) > kNameColumns) {
    // The three dots count towards the 40 columns, which leaves 37 for the name.
    name = std::string(FitColumns(safe, kNameColumns - 3)) + "...";
  }
  if (playing.count > 1) {
    name += " (" + std::to_string(playing.number) + " of " + std::to_string(playing.count) + ")";
  }
  return name;
}

std::string NowPlayingText(const NowPlaying& playing) {
  return NowPlayingName(playing) + ", " + MinutesAndSeconds(playing.elapsedSeconds) + " / " +
         MinutesAndSeconds(playing.totalSeconds);
}

}  // namespace quillplay::ui
