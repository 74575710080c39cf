#include "sequencing/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <system_error>
#include <vector>

#include "common/feedback.h"
#include "common/realtime.h"
#include "midi/message.h"
#include "midi/output.h"
#include "platform/sequencing.h"
#include "sequencing/hand_over.h"
#include "sequencing/held_controls.h"

namespace quillplay::sequencing {

// Notes sounding, by channel and key, counted so that overlapping notes of one key each get their
// note-off.
class SoundingNotes {
 public:
  void Track(std::span<const std::uint8_t> message) {
    if (message.size() != 3) {
      return;
    }
    std::uint16_t& count = counts_[message[0] & 0x0FU][message[1] & 0x7FU];
    if (midi::IsNoteOff(message[0], message[2])) {
      if (count > 0) {
        --count;
      }
    } else if ((message[0] & 0xF0U) == 0x90) {
      count = static_cast<std::uint16_t>(std::min(count + 1, 0xFFFF));
    }
  }

  void SendNoteOffs(midi::Output* output) {
    for (unsigned channel = 0; channel < 16; ++channel) {
      for (unsigned key = 0; key < 128; ++key) {
        const std::array<std::uint8_t, 3> note_off = {static_cast<std::uint8_t>(0x80U | channel),
                                                      static_cast<std::uint8_t>(key), 0x40};
        for (; counts_[channel][key] > 0; --counts_[channel][key]) {
          output->Send(note_off);
        }
      }
    }
  }

 private:
  std::array<std::array<std::uint16_t, 128>, 16> counts_{};
};

namespace {

// The due times of the messages handed over whose time has not yet come, ascending, for choosing
// a quiet moment among them: as many as the output holds ahead.
class DuesAhead {
 public:
  DuesAhead() { dues_.reserve(2 * midi::kMostAhead); }
  void Add(runtime::Nanos due) { dues_.push_back(due); }
  // Forgets those due before `now`, which no moment from now on can meet.
  void Pass(runtime::Nanos now) {
    while (first_ < dues_.size() && dues_[first_] < now) {
      ++first_;
    }
    if (first_ * 2 >= dues_.size()) {
      dues_.erase(dues_.begin(), dues_.begin() + static_cast<std::ptrdiff_t>(first_));
      first_ = 0;
    }
  }
  [[nodiscard]] std::span<const runtime::Nanos> Ascending() const {
    return std::span(dues_).subspan(first_);
  }

 private:
  std::vector<runtime::Nanos> dues_;
  std::size_t first_ = 0;
};

}  // namespace

Player::~Player() {
  const std::lock_guard lock(mutex_);
  StopLocked();
}

OSStatus Player::SetSequence(std::shared_ptr<Sequence> sequence) {
  const std::lock_guard lock(mutex_);
  StopLocked();
  sequence_ = std::move(sequence);
  content_.reset();
  output_.reset();
  return noErr;
}

OSStatus Player::SetTime(MusicTimeStamp time) {
  const std::lock_guard lock(mutex_);
  const bool playing = started_;
  StopLocked();
  time_ = time;
  return playing ? StartLocked() : noErr;
}

OSStatus Player::GetTime(MusicTimeStamp* time) {
  const std::lock_guard lock(mutex_);
  *time = NowLocked();
  if (started_) {
    // Asked at the progress bar's pace: the front-ends show the time from it.
    const double seconds = content_->tempo.SecondsAtBeat(*time);
    common::ReportPlayedMs(std::llround(std::clamp(seconds, 0.0, 1e12) * 1000));
  }
  return noErr;
}

MusicTimeStamp Player::NowLocked() const {
  if (!started_) {
    return time_;
  }
  const double elapsed = static_cast<double>(clock_.Now() - origin_) / runtime::kNanosPerSecond;
  return content_->tempo.BeatAtSeconds(originSeconds_ + elapsed);
}

OSStatus Player::Preroll() {
  const std::lock_guard lock(mutex_);
  return PrerollLocked();
}

// Takes the sequence's content and output, finds the first message due, and starts the thread,
// which gets its scheduling and then waits for the start.
OSStatus Player::PrerollLocked() {
  if (thread_.joinable()) {
    return noErr;  // prepared already, or playing
  }
  if (!sequence_) {
    return kAudioToolboxErr_NoSequence;
  }
  std::shared_ptr<const SequenceContent> content;
  std::shared_ptr<midi::Output> output;
  {
    const std::lock_guard lock(sequence_->mutex);
    content = sequence_->content;
    output = sequence_->output;
  }
  if (!output) {
    return kAudioToolboxErr_IllegalTrackDestination;
  }
  if (!content) {
    content = std::make_shared<SequenceContent>();  // nothing loaded: nothing to send
  }
  const auto& order = content->Order();
  const auto& smf = content->file.smf;
  const double time = time_;
  first_ = static_cast<std::size_t>(
      std::partition_point(order.begin(), order.end(),
                           [&](std::uint32_t event) {
                             return static_cast<double>(smf.events[event].tick) / smf.ticksPerBeat <
                                    time;
                           }) -
      order.begin());
  content_ = std::move(content);
  output_ = std::move(output);
  stopRequested_ = false;
  startRequested_ = false;
  threadReady_ = false;
  startTaken_ = false;
  try {
    thread_ = std::thread(&Player::Run, this);
  } catch (const std::system_error&) {
    return kAudioToolboxErr_CannotDoInCurrentContext;
  }
  // A new thread runs under the ordinary scheduler until it has asked for more; on a busy machine
  // that can take milliseconds, which the first message must not wait for.
  {
    std::unique_lock lock(wakeMutex_);
    wake_.wait(lock, [this] { return threadReady_; });
  }
  // Set before anything of this play is handed over; a timer may tick less often on the grid.
  constexpr runtime::Nanos kMillisecond = runtime::kNanosPerSecond / 1000;
  output_->SetTimeGrid(content_->WholeMillisecondsApart() ? kMillisecond : 0);
  // Nor for the output's thread to wake: the start comes next.
  output_->GetReady();
  return noErr;
}

OSStatus Player::Start() {
  const std::lock_guard lock(mutex_);
  return StartLocked();
}

OSStatus Player::StartLocked() {
  if (started_) {
    return noErr;
  }
  const OSStatus status = PrerollLocked();
  if (status != noErr) {
    return status;
  }
  originSeconds_ = content_->tempo.SecondsAtBeat(time_);
  {
    const std::lock_guard lock(wakeMutex_);
    origin_ = clock_.Now();
  }
  // The thread waits for the start, so it reads none of this until it is signalled below.
  SendDueAtStart();
  {
    std::unique_lock lock(wakeMutex_);
    startRequested_ = true;
    wake_.notify_all();
    // Playing when this returns: the thread has taken the start and is on its first message.
    wake_.wait(lock, [this] { return startTaken_; });
  }
  started_ = true;
  return noErr;
}

// What is due at the start goes out from here, the thread that is running already: waking the
// player's thread from its sleep first would make the first message the latest of all.
void Player::SendDueAtStart() {
  const auto& smf = content_->file.smf;
  const auto bytes = content_->file.Bytes();
  const auto& order = content_->Order();
  const runtime::Nanos now = clock_.Now();
  sentAtStart_ = first_;
  try {
    std::vector<std::uint8_t> scratch;
    for (; sentAtStart_ < order.size(); ++sentAtStart_) {
      const SmfEvent& event = smf.events[order[sentAtStart_]];
      const double beat = static_cast<double>(event.tick) / smf.ticksPerBeat;
      const runtime::Nanos due = DueAt(content_->tempo.SecondsAtBeat(beat));
      if (due > now) {
        break;
      }
      output_->SendAt(MessageBytes(bytes, event, &scratch), due);
    }
  } catch (const std::bad_alloc&) {
    // The thread sends the rest.
  }
}

void Player::StopLocked() {
  if (!thread_.joinable()) {
    return;
  }
  const MusicTimeStamp now = NowLocked();
  {
    const std::lock_guard lock(wakeMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  thread_.join();
  time_ = now;
  started_ = false;
}

OSStatus Player::Stop() {
  const std::lock_guard lock(mutex_);
  StopLocked();
  return noErr;
}

namespace {

void WarmUp(std::vector<std::uint8_t>* scratch) {
  common::WarmUpThisThread();
  try {
    scratch->reserve(1024);
  } catch (const std::bad_alloc&) {
    // Then the first message allocates it, later.
  }
}

}  // namespace

void Player::Run() {
  // To an output that delivers at a time given, this thread only hands messages over ahead.
  common::AskForRealTimeScheduling(output_->Lookahead() > 0 ? common::kHandOverPriority
                                                            : common::kDeliveryPriority);
  SoundingNotes notes;
  HeldControls controls;
  bool played_whole = false;
  std::vector<std::uint8_t> scratch;
  WarmUp(&scratch);
  {
    std::unique_lock lock(wakeMutex_);
    threadReady_ = true;
    wake_.notify_all();
    clock_.WaitUntil(lock, wake_, runtime::kNever,
                     [this] { return startRequested_ || stopRequested_; });
    if (!startRequested_) {
      return;  // stopped before it started: nothing was sent
    }
    startTaken_ = true;
    wake_.notify_all();
  }
  try {
    // The notes the start sent are this thread's to end.
    for (std::size_t sent = first_; sent < sentAtStart_; ++sent) {
      const SmfEvent& event = content_->file.smf.events[content_->Order()[sent]];
      const auto message = MessageBytes(content_->file.Bytes(), event, &scratch);
      notes.Track(message);
      controls.Track(message,
                     DueAt(content_->tempo.SecondsAtBeat(static_cast<double>(event.tick) /
                                                         content_->file.smf.ticksPerBeat)));
    }
    Play(&notes, &controls, &scratch);
    played_whole = WaitForTheEnd();
  } catch (const std::bad_alloc&) {
    // Out of memory for a message: send nothing more, but still end the notes below.
  }
  {
    // Past the last message the time goes on rising until the player is stopped.
    std::unique_lock lock(wakeMutex_);
    clock_.WaitUntil(lock, wake_, runtime::kNever, [this] { return stopRequested_.load(); });
  }
  // What was handed over ahead of its time and has not come yet is not played after a stop.
  output_->CancelScheduled();
  notes.SendNoteOffs(output_.get());
  // A song played whole left its controllers as its file meant; one cut short did not.
  if (!played_whole) {
    controls.SendReleases(output_.get(), clock_.Now(), output_->Lookahead());
  }
}

// Sleeps until the deadline or a stop. A long sleep ends a little early, and a short one follows:
// waking from a long sleep is slow (the processor may have gone into a deep idle state), waking
// from a short one is not.
void Player::WaitUntil(runtime::Nanos due) {
  constexpr runtime::Nanos kLongSleep = 2'000'000;
  constexpr runtime::Nanos kFinalSleep = 500'000;
  const auto stopping = [this] { return stopRequested_.load(); };
  std::unique_lock lock(wakeMutex_);
  if (due - clock_.Now() > kLongSleep &&
      clock_.WaitUntil(lock, wake_, due - kFinalSleep, stopping)) {
    return;
  }
  clock_.WaitUntil(lock, wake_, due, stopping);
}

// A hand-over needs no precision: one sleep, without the short one that ends WaitUntil.
void Player::Doze(runtime::Nanos until) {
  std::unique_lock lock(wakeMutex_);
  clock_.WaitUntil(lock, wake_, until, [this] { return stopRequested_.load(); });
}

runtime::Nanos Player::DueAt(double seconds) const {
  return origin_ + std::llround((seconds - originSeconds_) * runtime::kNanosPerSecond);
}

// The song ends with its longest track, which may reach past the last message.
bool Player::WaitForTheEnd() {
  const auto& smf = content_->file.smf;
  std::uint64_t endTick = 0;
  for (const SmfTrack& track : smf.tracks) {
    endTick = std::max(endTick, track.endTick);
  }
  // Nothing loaded: an empty song, ended at once.
  const double beat = smf.ticksPerBeat > 0 ? static_cast<double>(endTick) / smf.ticksPerBeat : 0.0;
  const double seconds = content_->tempo.SecondsAtBeat(beat);
  WaitUntil(DueAt(seconds));
  if (stopRequested_) {
    return false;
  }
  common::ReportSongEnded();
  return true;
}

void Player::Play(SoundingNotes* notes, HeldControls* controls,
                  std::vector<std::uint8_t>* scratch) {
  const auto& smf = content_->file.smf;
  const auto bytes = content_->file.Bytes();
  const auto& order = content_->Order();
  const TempoMap& tempo = content_->tempo;
  const auto dueOf = [&](std::size_t index) {
    const SmfEvent& event = smf.events[order[index]];
    return DueAt(tempo.SecondsAtBeat(static_cast<double>(event.tick) / smf.ticksPerBeat));
  };
  const auto send = [&](std::size_t index, runtime::Nanos due) {
    const auto message = MessageBytes(bytes, smf.events[order[index]], scratch);
    notes->Track(message);
    controls->Track(message, due);
    output_->SendAt(message, due);
  };
  // Where the output delivers at a time given, messages go to it up to that much ahead.
  const runtime::Nanos lookahead = output_->Lookahead();
  if (lookahead == 0) {
    for (std::size_t next = sentAtStart_; next < order.size(); ++next) {
      const runtime::Nanos due = dueOf(next);
      WaitUntil(due);
      if (stopRequested_) {
        return;
      }
      send(next, due);
    }
    return;
  }
  // A message goes once the one midi::kMostAhead before it is due, so that no more wait ahead.
  const auto roomAt = [&](std::size_t index) {
    return index >= midi::kMostAhead ? dueOf(index - midi::kMostAhead) : 0;
  };
  DuesAhead ahead;
  std::size_t next = sentAtStart_;
  runtime::Nanos due = next < order.size() ? dueOf(next) : 0;
  while (next < order.size()) {
    ahead.Pass(clock_.Now());
    if (roomAt(next) > clock_.Now()) {
      // As many wait as may: the next batch goes once a half to three quarters of them have, at
      // a moment when none of them is due.
      Doze(QuietMomentIn(dueOf(next - (midi::kMostAhead / 2)), dueOf(next - (midi::kMostAhead / 4)),
                         ahead.Ascending(), due));
    } else if (due - lookahead > clock_.Now()) {
      // Each message goes at least half the lookahead ahead, in a batch with those due near it.
      Doze(QuietMomentIn(due - lookahead, due - (lookahead / 2), ahead.Ascending(), due));
    }
    if (stopRequested_) {
      return;
    }
    for (const runtime::Nanos now = clock_.Now(), until = now + lookahead;
         next < order.size() && due <= until && roomAt(next) <= now;) {
      send(next, due);
      ahead.Add(due);
      if (++next < order.size()) {
        due = dueOf(next);
      }
    }
  }
}

}  // namespace quillplay::sequencing
