// The music player: sends a sequence's messages to its output at their times, on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "sequencing/registry.h"

namespace quillplay::sequencing {

class HeldControls;
class SoundingNotes;

class Player {
 public:
  explicit Player(runtime::Clock& clock) : clock_(clock) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();  // stops first

  OSStatus SetSequence(std::shared_ptr<Sequence> sequence);
  OSStatus SetTime(MusicTimeStamp time);
  OSStatus GetTime(MusicTimeStamp* time);
  OSStatus Preroll();
  OSStatus Start();
  OSStatus Stop();

 private:
  OSStatus PrerollLocked();
  OSStatus StartLocked();
  void StopLocked();
  [[nodiscard]] MusicTimeStamp NowLocked() const;
  void Run();
  void Play(SoundingNotes* notes, HeldControls* controls, std::vector<std::uint8_t>* scratch);
  // Sends from the calling thread what is due by now, before the thread takes the start.
  void SendDueAtStart();
  // Whether the song was played to its end, rather than stopped before.
  bool WaitForTheEnd();
  // When the message at `seconds` of the sequence is due on the clock.
  [[nodiscard]] runtime::Nanos DueAt(double seconds) const;
  void WaitUntil(runtime::Nanos due);
  void Doze(runtime::Nanos until);

  runtime::Clock& clock_;
  std::mutex mutex_;  // the operations, one at a time
  std::shared_ptr<Sequence> sequence_;
  MusicTimeStamp time_ = 0.0;  // the position while not playing

  // Made ready by preroll, with the thread; read by the thread, changed only while there is none.
  std::shared_ptr<const SequenceContent> content_;
  std::shared_ptr<midi::Output> output_;
  std::size_t first_ = 0;  // the first message, in play order, at or after time_

  // Playing: the clock's origin and the sequence's seconds at that instant.
  std::thread thread_;
  bool started_ = false;
  runtime::Nanos origin_ = 0;  // written under wakeMutex_ before the start is signalled
  double originSeconds_ = 0.0;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool startRequested_ = false;  // under wakeMutex_
  bool threadReady_ = false;     // under wakeMutex_: the thread waits for the start, warmed up
  bool startTaken_ = false;      // under wakeMutex_: the thread has seen the start
  std::size_t sentAtStart_ = 0;  // the first message the thread sends; set before the start
  std::atomic<bool> stopRequested_{false};
};

}  // namespace quillplay::sequencing
