// The player operations: checked handles in, statuses out.
#include <memory>

#include "common/guard.h"
#include "platform/sequencing.h"
#include "runtime/runtime.h"
#include "sequencing/player.h"
#include "sequencing/registry.h"

using quillplay::common::Guarded;
using quillplay::runtime::Sequences;
using quillplay::sequencing::Player;

namespace {

// The registry's lock is held for the lookup only, not while the operation runs, so a stop that
// waits for its player's thread does not hold up calls on other handles.
template <typename Operation>
OSStatus WithPlayer(MusicPlayer handle, Operation operation) {
  return Guarded([&] {
    const std::shared_ptr<Player> player = Sequences().FindPlayer(handle);
    if (!player) {
      return paramErr;
    }
    return operation(*player);
  });
}

}  // namespace

OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
  if (outPlayer == nullptr) {
    return paramErr;
  }
  // The player keeps a reference to the registry's clock, not a copy, so that clock must outlive
  // it.
  return Guarded([&] {
    *outPlayer = Sequences().AddPlayer(std::make_shared<Player>(Sequences().Clock()));
    return noErr;
  });
}

OSStatus DisposeMusicPlayer(MusicPlayer player) {
  // The last reference goes here (or with an operation still running on it), which stops it.
  return Guarded([&] { return Sequences().RemovePlayer(player) ? noErr : paramErr; });
}

OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence) {
  return WithPlayer(player, [&](Player& target) {
    std::shared_ptr<quillplay::sequencing::Sequence> found;
    if (sequence != nullptr) {
      found = Sequences().FindSequence(sequence);
      // Returning here leaves the player's present sequence in place, whereas SetSequence would
      // have stopped it first.
      if (!found) {
        return paramErr;
      }
    }
    return target.SetSequence(std::move(found));
  });
}

// The time is in beats. A player that is playing is stopped and started again from the new
// position; an idle one just keeps it for its next start.
OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time) {
  if (!(time >= 0.0 && time < 1e15)) {
    return paramErr;
  }
  return WithPlayer(player, [&](Player& target) { return target.SetTime(time); });
}

OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime) {
  if (outTime == nullptr) {
    return paramErr;
  }
  return WithPlayer(player, [&](Player& target) { return target.GetTime(outTime); });
}

// Start prerolls by itself when needed; calling this earlier only takes the making of the thread
// out of the start. A repeated call changes nothing.
OSStatus MusicPlayerPreroll(MusicPlayer player) {
  return WithPlayer(player, [](Player& target) { return target.Preroll(); });
}

OSStatus MusicPlayerStart(MusicPlayer player) {
  return WithPlayer(player, [](Player& target) { return target.Start(); });
}

// On return the player's thread has ended and its note-offs are sent. The position reached is
// kept, so a later start goes on from there.
OSStatus MusicPlayerStop(MusicPlayer player) {
  return WithPlayer(player, [](Player& target) { return target.Stop(); });
}
