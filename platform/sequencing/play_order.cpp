/*
 * Merges the tracks of a file into one sending order, and finds the track an event came from. The
 * merge holds one pending event per track in a queue, takes the earliest and replaces it with that
 * track's next. Both functions rely on each track's events lying together in smf.events, in track
 * order.
 */
#include "sequencing/play_order.h"

#include <algorithm>
#include <numeric>
#include <queue>

#include "midi/message.h"

namespace quillplay::sequencing {

namespace {

bool IsNoteOff(std::span<const std::uint8_t> file, const SmfEvent& event) {
  // A nonzero prefix is the status byte; otherwise the status is the event's first byte in the
  // file. The last byte serves as the velocity: prefix 0x90 with bytes 3C 00 is a note-on of
  // velocity 0, and so counts as a note-off.
  const auto status =
      static_cast<std::uint8_t>(event.prefix != 0 ? event.prefix : file[event.offset]);
  return event.length >= 2 && midi::IsNoteOff(status, file[event.offset + event.length - 1]);
}

// The next message of one track, as the merge sees it.
struct Head {
  std::uint64_t tick;
  int rank;  // 0 for a note-off, 1 otherwise
  std::uint32_t track;
  std::uint32_t event;

  // Used through std::greater, which puts the smallest head on top. At tick 480 a note-off in
  // track 2 goes before a note-on in track 0.
  bool operator>(const Head& other) const {
    if (tick != other.tick) {
      return tick > other.tick;
    }
    if (rank != other.rank) {
      return rank > other.rank;
    }
    return track > other.track;
  }
};

}  // namespace

std::vector<std::uint32_t> PlayOrder(const Smf& smf, std::span<const std::uint8_t> file) {
  std::vector<std::uint32_t> order(smf.events.size());
  if (smf.tracks.size() <= 1) {
    std::iota(order.begin(), order.end(), 0U);
    return order;
  }
  const auto head_of = [&](std::uint32_t track, std::uint32_t event) {
    const SmfEvent& e = smf.events[event];
    return Head{e.tick, IsNoteOff(file, e) ? 0 : 1, track, event};
  };
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  for (std::uint32_t track = 0; track < smf.tracks.size(); ++track) {
    if (smf.tracks[track].eventCount > 0) {
      heads.push(head_of(track, smf.tracks[track].firstEvent));
    }
  }
  std::size_t next = 0;
  while (!heads.empty()) {
    const Head head = heads.top();
    heads.pop();
    order[next++] = head.event;
    const SmfTrack& track = smf.tracks[head.track];
    // Pushed only once its predecessor is out, so a track's own order holds even where its
    // note-off follows another message at the same tick.
    if (head.event + 1 < track.firstEvent + track.eventCount) {
      heads.push(head_of(head.track, head.event + 1));
    }
  }
  return order;
}

std::uint32_t TrackOfEvent(const Smf& smf, std::uint32_t event) {
  // Finds the first track starting after the event and steps back one. With first events 0, 5, 5
  // and 9, event 5 gives track 2, passing over the empty track 1.
  const auto after =
      std::upper_bound(smf.tracks.begin(), smf.tracks.end(), event,
                       [](std::uint32_t e, const SmfTrack& track) { return e < track.firstEvent; });
  return static_cast<std::uint32_t>(after - smf.tracks.begin() - 1);
}

}  // namespace quillplay::sequencing
