/*
 * Keeps the live sequences, tracks and players in maps from number to shared pointer, behind one
 * mutex, and builds a content's play order on first use. Lookups hand out a copy of the pointer,
 * so an object removed while in use lives until its last user lets go. Handles of all three kinds
 * come from one counter, so a track's handle finds no player. Players are stopped before the
 * sequences are forgotten.
 */
#include "sequencing/registry.h"

#include <utility>

#include "sequencing/play_order.h"
#include "sequencing/player.h"

namespace quillplay::sequencing {

namespace {

template <typename Handle>
std::uintptr_t Key(Handle handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

template <typename Handle>
Handle MakeHandle(std::uintptr_t key) {
  // A name, never followed.
  return reinterpret_cast<Handle>(key);  // NOLINT(performance-no-int-to-ptr)
}

template <typename Object>
std::shared_ptr<Object> Find(std::unordered_map<std::uintptr_t, std::shared_ptr<Object>>& map,
                             std::uintptr_t key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : found->second;
}

template <typename Object>
std::shared_ptr<Object> Remove(std::unordered_map<std::uintptr_t, std::shared_ptr<Object>>& map,
                               std::uintptr_t key) {
  const auto found = map.find(key);
  if (found == map.end()) {
    return nullptr;
  }
  // Moved out before the erase, so that the caller decides when the object dies. For a player that
  // matters: its destructor joins a thread, which should not happen under the registry's lock.
  std::shared_ptr<Object> object = std::move(found->second);
  map.erase(found);
  return object;
}

}  // namespace

// Const because players share the content as const; the members it fills are mutable. Prerolls
// arriving together wait for one build, and if that throws, the next call tries again. The order
// comes first, as the millisecond check reads it.
void SequenceContent::BuildOrder() const {
  std::call_once(orderOnce_, [this] {
    order_ = PlayOrder(file.smf, file.Bytes());
    wholeMilliseconds_ =
        tempo.WholeMillisecondsApart(file.smf.events, order_, file.smf.ticksPerBeat);
  });
}

// The reference is good for as long as the content lives, so a caller must hold on to the content
// while using it.
const std::vector<std::uint32_t>& SequenceContent::Order() const {
  BuildOrder();
  return order_;
}

bool SequenceContent::WholeMillisecondsApart() const {
  BuildOrder();
  return wholeMilliseconds_;
}

Registry::~Registry() {
  StopPlayers();
  Clear();
}

void Registry::StopPlayers() {
  // Stopped outside the lock: a player's last operation may still be looking for its handle.
  std::unordered_map<std::uintptr_t, std::shared_ptr<Player>> players;
  {
    const std::lock_guard lock(mutex_);
    players.swap(players_);
  }
  for (auto& [handle, player] : players) {
    // Stopped explicitly, since dropping the map's pointer would not end a player that a running
    // operation still holds.
    player->Stop();
  }
  players.clear();
}

void Registry::Clear() {
  // Declared outside the locked block so that the objects swapped into them are destroyed after
  // the mutex is released.
  std::unordered_map<std::uintptr_t, std::shared_ptr<Sequence>> sequences;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Track>> tracks;
  {
    const std::lock_guard lock(mutex_);
    sequences.swap(sequences_);
    tracks.swap(tracks_);
  }
}

// Call with mutex_ held, since the counter has no other protection. The first handle is 16, the
// next 32.
std::uintptr_t Registry::NextHandle() {
  lastHandle_ += 16;  // looks like an aligned pointer; 0 is never a handle
  return lastHandle_;
}

MusicSequence Registry::AddSequence(std::shared_ptr<Sequence> sequence) {
  const std::lock_guard lock(mutex_);
  const std::uintptr_t key = NextHandle();
  sequences_.emplace(key, std::move(sequence));
  return MakeHandle<MusicSequence>(key);
}

MusicTrack Registry::AddTrack(std::shared_ptr<Track> track) {
  const std::lock_guard lock(mutex_);
  const std::uintptr_t key = NextHandle();
  tracks_.emplace(key, std::move(track));
  return MakeHandle<MusicTrack>(key);
}

MusicPlayer Registry::AddPlayer(std::shared_ptr<Player> player) {
  const std::lock_guard lock(mutex_);
  const std::uintptr_t key = NextHandle();
  players_.emplace(key, std::move(player));
  return MakeHandle<MusicPlayer>(key);
}

std::shared_ptr<Sequence> Registry::FindSequence(MusicSequence handle) {
  const std::lock_guard lock(mutex_);
  return Find(sequences_, Key(handle));
}

std::shared_ptr<Track> Registry::FindTrack(MusicTrack handle) {
  const std::lock_guard lock(mutex_);
  return Find(tracks_, Key(handle));
}

std::shared_ptr<Player> Registry::FindPlayer(MusicPlayer handle) {
  const std::lock_guard lock(mutex_);
  return Find(players_, Key(handle));
}

std::shared_ptr<Sequence> Registry::RemoveSequence(MusicSequence handle) {
  const std::lock_guard lock(mutex_);
  return Remove(sequences_, Key(handle));
}

// Takes the lock once for the whole list, and passes over handles it does not find. A track
// someone still holds outlives its handle.
void Registry::RemoveTracks(const std::vector<MusicTrack>& handles) {
  const std::lock_guard lock(mutex_);
  for (MusicTrack handle : handles) {
    tracks_.erase(Key(handle));
  }
}

std::shared_ptr<Player> Registry::RemovePlayer(MusicPlayer handle) {
  const std::lock_guard lock(mutex_);
  return Remove(players_, Key(handle));
}

}  // namespace quillplay::sequencing
