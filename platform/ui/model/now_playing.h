// Which of the launcher's files is playing and how far it has got, as the front-ends show it. The
// launcher describes the run in QUILLPLAY_PLAYLIST: one line per file, "START LENGTH NAME", the
// file's start and length in the song in milliseconds and its name as it is to be shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillplay::ui {

constexpr const char* kPlaylistVariable = "QUILLPLAY_PLAYLIST";

struct PlayedFile {
  std::int64_t startMs = 0;
  std::int64_t lengthMs = 0;
  std::string name;
};

// The files described, or none when the text is empty or malformed.
std::vector<PlayedFile> ParsePlaylist(std::string_view text);

struct NowPlaying {
  std::string name;
  std::size_t number = 1;  // from 1
  std::size_t count = 1;
  std::int64_t elapsedSeconds = 0;
  std::int64_t totalSeconds = 0;
};

// The file playing once the song has played `ms`: the last one begun (in the pause after a file,
// that file, at its end). Times in whole seconds, cut down.
std::optional<NowPlaying> NowPlayingAt(const std::vector<PlayedFile>& files, std::int64_t ms);

// m:ss
std::string MinutesAndSeconds(std::int64_t seconds);

// "song.mid (2 of 3), 0:07 / 1:32": the name cut to a width that leaves room for the rest.
std::string NowPlayingText(const NowPlaying& playing);

// The same without the time, for a line said once per file.
std::string NowPlayingName(const NowPlaying& playing);

}  // namespace quillplay::ui
