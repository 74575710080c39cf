// The player operations: checked handles in, statuses out, no exception across.
#include <memory>
#include <new>

#include "platform/sequencing.h"
#include "sequencing/player.h"
#include "sequencing/registry.h"

using quillplay::sequencing::Player;
using quillplay::sequencing::TheRegistry;

namespace {

// The shared pointer copied out of the registry keeps the player alive until the operation
// returns, even if another thread disposes of its handle meanwhile. A handle that names no player
// gives paramErr, and running out of memory gives memFullErr.
template <typename Operation>
OSStatus WithPlayer(MusicPlayer handle, Operation operation) {
  try {
    const std::shared_ptr<Player> player = TheRegistry().FindPlayer(handle);
    if (!player) {
      return paramErr;
    }
    return operation(*player);
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
}

}  // namespace

OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
  // Refused before a player is made, so none is left registered under a handle the caller could
  // not receive.
  if (outPlayer == nullptr) {
    return paramErr;
  }
  try {
    *outPlayer = TheRegistry().AddPlayer(std::make_shared<Player>());
    return noErr;
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
}

OSStatus DisposeMusicPlayer(MusicPlayer player) {
  // The last reference goes here (or with an operation still running on it), which stops it.
  return TheRegistry().RemovePlayer(player) ? noErr : paramErr;
}

OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence) {
  return WithPlayer(player, [&](Player& target) {
    std::shared_ptr<quillplay::sequencing::Sequence> found;
    // Null is a valid argument: found stays empty and the player is left without a sequence. A
    // handle that finds nothing is refused before the player is touched, so whatever it is playing
    // goes on.
    if (sequence != nullptr) {
      found = TheRegistry().FindSequence(sequence);
      if (!found) {
        return paramErr;
      }
    }
    return target.SetSequence(std::move(found));
  });
}

OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too;
  // 0.0 passes, while -0.5 and 1e15 do not.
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

OSStatus MusicPlayerPreroll(MusicPlayer player) {
  return WithPlayer(player, [](Player& target) { return target.Preroll(); });
}

OSStatus MusicPlayerStart(MusicPlayer player) {
  return WithPlayer(player, [](Player& target) { return target.Start(); });
}

OSStatus MusicPlayerStop(MusicPlayer player) {
  return WithPlayer(player, [](Player& target) { return target.Stop(); });
}
