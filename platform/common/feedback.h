// What every front-end shows beside the window's own views: the destination the music goes to,
// whether the song has ended, and what is left to deliver while the program ends. The MIDI and
// sequencing services report here from their own threads, without linking the window system; the
// front-ends read it on the main thread through ui/model/feedback_lines.h, so that all agree.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillplay::common {

// What is left to deliver while the program ends, summed over the outputs.
struct Delivery {
  std::int64_t bytes = 0;
  std::int64_t nanoseconds = 0;  // at the destinations' SysEx speeds
  bool abandoning = false;       // the user quit again: the SysEx in progress is being given up
};

struct Feedback {
  std::string destination;  // empty until an output is open
  bool songEnded = false;
  bool ending = false;         // the program is ending with output still being delivered
  Delivery left;               // while ending
  std::string refusal;         // why the start was refused, in words, or empty
  std::int64_t playedMs = -1;  // of the song, -1 before it starts
  std::uint64_t version = 0;   // changes with every report
};

namespace detail {

// Kept trivially destructible, so that a service reporting during the process's exit never finds
// it destroyed.
struct FeedbackBoard {
  static constexpr std::size_t kLongestName = 255;
  static constexpr std::size_t kLongestRefusal = 511;

  std::mutex mutex;
  std::array<char, kLongestName> destination{};
  std::size_t destinationLength = 0;
  bool songEnded = false;
  bool ending = false;
  Delivery left;
  std::array<char, kLongestRefusal> refusal{};
  std::size_t refusalLength = 0;
  std::int64_t playedMs = -1;
  std::uint64_t version = 0;
  std::atomic<void (*)()> listener{nullptr};
};

static_assert(std::is_trivially_destructible_v<FeedbackBoard>);

inline FeedbackBoard& Board() {
  static constinit FeedbackBoard board;
  return board;
}

template <typename Change>
void Report(Change change) {
  FeedbackBoard& board = Board();
  {
    const std::lock_guard lock(board.mutex);
    change(board);
    ++board.version;
  }
  if (void (*const listener)() = board.listener.load()) {
    listener();
  }
}

// How much of text fits in limit bytes, cut before a whole character.
inline std::size_t Kept(std::string_view text, std::size_t limit) {
  std::size_t kept = std::min(text.size(), limit);
  while (kept < text.size() && kept > 0 &&
         (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) {
    --kept;  // text[kept] continues the character before it
  }
  return kept;
}

}  // namespace detail

// Reports, safe from any thread. A name longer than 255 bytes is cut there, before a whole
// character.
inline void ReportDestination(std::string_view name) {
  const std::size_t kept = detail::Kept(name, detail::FeedbackBoard::kLongestName);
  detail::Report([name, kept](detail::FeedbackBoard& board) {
    board.destinationLength = kept;
    std::copy_n(name.begin(), kept, board.destination.begin());
  });
}

// Why the start was refused, as a sentence for an alert whose own explanation cannot say it.
inline void ReportRefusal(std::string_view words) {
  const std::size_t kept = detail::Kept(words, detail::FeedbackBoard::kLongestRefusal);
  detail::Report([words, kept](detail::FeedbackBoard& board) {
    board.refusalLength = kept;
    std::copy_n(words.begin(), kept, board.refusal.begin());
  });
}

// Where the song has got to, as the progress bar's poll asks; the front-ends draw only the text
// that changes.
inline void ReportPlayedMs(std::int64_t ms) {
  detail::FeedbackBoard& board = detail::Board();
  {
    const std::lock_guard lock(board.mutex);
    if (board.playedMs == ms) {
      return;
    }
  }
  detail::Report([ms](detail::FeedbackBoard& changed) { changed.playedMs = ms; });
}

inline void ReportSongEnded() {
  detail::Report([](detail::FeedbackBoard& board) { board.songEnded = true; });
}

// While the program ends: what is still to be delivered; `done` once everything has been.
inline void ReportDelivery(const Delivery& left, bool done) {
  detail::Report([&](detail::FeedbackBoard& board) {
    board.ending = !done;
    board.left = done ? Delivery{} : left;
  });
}

inline Feedback CurrentFeedback() {
  detail::FeedbackBoard& board = detail::Board();
  const std::lock_guard lock(board.mutex);
  return {.destination = std::string(board.destination.data(), board.destinationLength),
          .songEnded = board.songEnded,
          .ending = board.ending,
          .left = board.left,
          .refusal = std::string(board.refusal.data(), board.refusalLength),
          .playedMs = board.playedMs,
          .version = board.version};
}

// Forgets every report: a new runtime starts with nothing to show.
inline void ResetFeedback() {
  detail::Report([](detail::FeedbackBoard& board) {
    board.destinationLength = 0;
    board.songEnded = false;
    board.ending = false;
    board.left = Delivery{};
    board.refusalLength = 0;
    board.playedMs = -1;
  });
}

// Called after every report, on the reporting thread: the window system wakes its event loop.
inline void SetFeedbackListener(void (*listener)()) {
  detail::Board().listener.store(listener);
}

}  // namespace quillplay::common
