/*
 * Turns the program's current state into the lines a front-end shows: what plays, where to, and
 * how things stand. FeedbackLinesOf takes one snapshot of the feedback, looks up the playing file
 * in the launcher's playlist by the time played, and words the status twice from the same facts:
 * Status can name the quit key, WindowStatus leaves it out. The parsed playlist is kept between
 * calls.
 */
#include "ui/model/feedback_lines.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "common/feedback.h"
#include "ui/model/now_playing.h"
#include "ui/model/state.h"

namespace quillplay::ui {

// The first menu item, in menu order, with the quit command and a key wins; push buttons are asked
// only when no menu has one. Returns 0 when there is no such key, which Press words differently.
char QuitKeyOf(const UiState& ui) {
  if (const MenuBar* bar = ui.Menus()) {
    for (const Menu& menu : bar->menus) {
      for (const MenuItem& item : menu.items) {
        if (item.command == kHICommandQuit && item.key != 0) {
          return item.key;
        }
      }
    }
  }
  for (const auto& [id, view] : ui.Views()) {
    const auto* button = std::get_if<PushButton>(&view.content);
    if (button != nullptr && button->command == kHICommandQuit && button->key != 0) {
      return button->key;
    }
  }
  return 0;
}

namespace {

// What the user does to `what` ("quit", "give it up"): press the quit key, or, without one, quit
// however the front-end lets them.
std::string Press(char key, std::string_view what) {
  // With the key Q, "give it up" becomes "press Q to give it up"; with no key it is "quit to give
  // it up", and "quit" stays plain rather than becoming "quit to quit".
  if (key == 0) {
    return what == "quit" ? std::string("quit") : "quit to " + std::string(what);
  }
  return std::string("press ") + key + " to " + std::string(what);
}

std::string Amount(std::int64_t bytes) {
  constexpr std::int64_t kKibi = 1024;
  char text[32];
  // 10239 is still written as "10239 bytes", while 10240 becomes "10.0 KiB".
  if (bytes < 10 * kKibi) {
    static_cast<void>(
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes)));
  } else {
    static_cast<void>(
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / kKibi));
  }
  return text;
}

std::string Duration(std::int64_t nanoseconds) {
  char text[32];
  static_cast<void>(
      std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(nanoseconds) / 1e9));
  return text;
}

// The first state that applies wins: the ending, then the end of the song, then a stopped display.
// Empty when there is nothing to say.
std::string WindowStatus(const common::Feedback& feedback, bool displayStopped) {
  if (feedback.ending) {
    if (feedback.left.abandoning) {
      return "Giving up the SysEx: ending it with F7, then switching the notes off";
    }
    return "Finishing the SysEx: " + Amount(feedback.left.bytes) + " left, about " +
           Duration(feedback.left.nanoseconds);
  }
  if (feedback.songEnded) {
    return "The song has ended";
  }
  return displayStopped ? "Display stopped; the music plays on" : "";
}

std::string Status(const common::Feedback& feedback, bool displayStopped, char quitKey) {
  if (feedback.ending) {
    if (feedback.left.abandoning) {
      return "Giving up the SysEx: ending it with F7, then switching the notes off";
    }
    return "Finishing the SysEx: " + Amount(feedback.left.bytes) + " left, about " +
           Duration(feedback.left.nanoseconds) + "; " + Press(quitKey, "give it up");
  }
  // With the display stopped, the way to quit is told whether or not the song has ended; with it
  // running, the end of the song is told alone.
  if (displayStopped) {
    return feedback.songEnded ? "The song has ended: " + Press(quitKey, "quit")
                              : "Display stopped; the music plays on: " + Press(quitKey, "quit");
  }
  return feedback.songEnded ? "The song has ended" : "";
}

// The launcher's description of the run, read again only when it changes. Deliberately never
// destroyed: the lines are drawn while the program ends, from its exit handlers.
const std::vector<PlayedFile>& Playlist() {
  struct Read {
    std::string text;
    std::vector<PlayedFile> files;
  };
  static auto& read = *new Read;                      // NOLINT(cppcoreguidelines-owning-memory)
  const char* text = std::getenv(kPlaylistVariable);  // NOLINT(concurrency-mt-unsafe): main thread
  const std::string_view now = text == nullptr ? std::string_view() : std::string_view(text);
  // An unset variable reads as empty, which equals the initial text, so nothing is parsed and the
  // list stays empty. A change replaces the list in place, so a reference returned earlier then
  // sees the new files.
  if (now != read.text) {
    read.text = now;
    read.files = ParsePlaylist(read.text);
  }
  return read.files;
}

}  // namespace

FeedbackLines FeedbackLinesOf(const UiState& ui) {
  const common::Feedback feedback = common::CurrentFeedback();
  FeedbackLines lines;
  const std::optional<NowPlaying> playing = NowPlayingAt(Playlist(), feedback.playedMs);
  if (playing) {
    lines.playingName = playing->name;
    lines.playingText = NowPlayingText(*playing);
  }
  if (!feedback.destination.empty()) {
    // Both lines keep this wording when no file is found for the time played; otherwise they are
    // replaced below, one with the file's full text and the other with its name. Without a
    // destination both stay empty, even while a file plays.
    lines.destination = lines.destinationSaid = "Playing to " + feedback.destination;
    if (playing) {
      const std::string to = " to " + feedback.destination;
      lines.destination = "Playing " + lines.playingText + to;
      lines.destinationSaid = "Playing " + NowPlayingName(*playing) + to;
    }
  }
  lines.status = Status(feedback, ui.DisplayStopped(), QuitKeyOf(ui));
  lines.windowStatus = WindowStatus(feedback, ui.DisplayStopped());
  lines.destinationName = feedback.destination;
  lines.displayStopped = ui.DisplayStopped();
  lines.songEnded = feedback.songEnded;
  lines.refusal = feedback.refusal;
  lines.ending = feedback.ending;
  // Set only together with ending, so a reader may test it alone.
  lines.abandoning = feedback.ending && feedback.left.abandoning;
  lines.version = feedback.version;
  return lines;
}

}  // namespace quillplay::ui
