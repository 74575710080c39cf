// The sequencing service's objects and the handles that name them. A handle is a number never
// reused, dressed as the API's opaque pointer: a null, stale or made-up one is found missing, never
// followed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "clock/clock.h"
#include "midi/output.h"
#include "platform/sequencing.h"
#include "sequencing/smf_reader.h"
#include "sequencing/tempo_map.h"

namespace quillplay::sequencing {

// What a load produced; never changed afterwards, so a player may keep it while it plays.
struct SequenceContent {
  SmfFile file;
  TempoMap tempo;

  // The merged play order, built by the first preroll.
  [[nodiscard]] const std::vector<std::uint32_t>& Order() const;
  // Whether every message in it falls a whole number of milliseconds from the first; found with it.
  [[nodiscard]] bool WholeMillisecondsApart() const;

 private:
  void BuildOrder() const;

  mutable std::once_flag orderOnce_;
  mutable std::vector<std::uint32_t> order_;
  mutable bool wholeMilliseconds_ = false;
};

struct Sequence {
  std::mutex mutex;
  std::shared_ptr<const SequenceContent> content;  // an empty sequence until a file is loaded
  std::shared_ptr<midi::Output> output;
  std::vector<MusicTrack> tracks;
};

struct Track {
  std::shared_ptr<const SequenceContent> content;
  std::uint32_t index = 0;
};

class Player;

// Live objects by handle, in the platform runtime.
class Registry {
 public:
  explicit Registry(runtime::Clock& clock) : clock_(clock) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry();

  MusicSequence AddSequence(std::shared_ptr<Sequence> sequence);
  MusicTrack AddTrack(std::shared_ptr<Track> track);
  MusicPlayer AddPlayer(std::shared_ptr<Player> player);

  std::shared_ptr<Sequence> FindSequence(MusicSequence handle);
  std::shared_ptr<Track> FindTrack(MusicTrack handle);
  std::shared_ptr<Player> FindPlayer(MusicPlayer handle);

  // Removes and returns the object, or null when there is none.
  std::shared_ptr<Sequence> RemoveSequence(MusicSequence handle);
  void RemoveTracks(const std::vector<MusicTrack>& handles);
  std::shared_ptr<Player> RemovePlayer(MusicPlayer handle);

  // What the players keep time by.
  [[nodiscard]] runtime::Clock& Clock() const { return clock_; }

  // Stops and forgets every player: each sends its note-offs to outputs that live on.
  void StopPlayers();
  // Forgets every sequence and track, and with them the sequences' hold on their outputs.
  void Clear();

 private:
  std::uintptr_t NextHandle();

  runtime::Clock& clock_;
  std::mutex mutex_;
  std::uintptr_t lastHandle_ = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Sequence>> sequences_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Track>> tracks_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Player>> players_;
};

}  // namespace quillplay::sequencing
