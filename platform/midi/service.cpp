#include "midi/service.h"

#include <algorithm>
#include <cstdlib>

#include "common/feedback.h"
#include "midi/backends.h"
#include "midi/destination_lock.h"
#include "midi/diagnostic.h"
#include "midi/paced_output.h"
#include "midi/port_choice.h"

namespace quillplay::midi {
namespace {

// Each kind of object has its own range of references, so that one is never taken for another.
constexpr MIDIObjectRef kFirstDestination = 0x00D50001;
constexpr MIDIObjectRef kFirstClient = 0x00C10001;
constexpr MIDIObjectRef kRangeSize = 0x10000;

constexpr SInt32 kDefaultMaxSysExSpeed = 3125;  // bytes per second of MIDI 1.0

// How far ahead of its time a message is handed to an output, which keeps it until then (or hands
// a short one to a destination that schedules): all of a song, but for what the output may hold at
// once (midi::kMostAhead). Handed over at the start, a song plays from the destination's timer and
// the output's own wake-ups alone, with nothing of ours at work while it plays, however late a
// thread of ours would wake on a loaded or emulated machine (stalls of 10 ms were measured in the
// test machine). A stop takes everything back, and sends at once the note-offs of the notes that
// had begun, so the span holds nothing up.
constexpr runtime::Nanos kScheduleAhead = 3600 * runtime::kNanosPerSecond;

// How long the drain at the end waits for the outputs before it shows what is left.
constexpr runtime::Nanos kSettle = 10'000'000;

std::size_t IndexIn(MIDIObjectRef object, MIDIObjectRef first, std::size_t count) {
  if (object < first || object - first >= kRangeSize) {
    return count;
  }
  return object - first;
}

CFStringRef NewString(const std::string& text) {
  return CFStringCreateWithUTF8(text.data(), text.size());
}

void WarnOfOtherSenders(const std::string& destination, const std::vector<std::string>& senders) {
  if (senders.empty()) {
    return;
  }
  std::string names;
  for (const std::string& sender : senders) {
    names += names.empty() ? "" : ", ";
    names += sender;
  }
  Report(destination + ": another program is sending to it as well (" + names +
         "); what the two send may mix");
}

}  // namespace

void Service::StartLocked() {
  if (started_) {
    return;
  }
  started_ = true;
  backend_ = MakeChosenBackend(clock_);
  if (!backend_) {
    return;
  }
  limits_ = ReadUserLimits();
  std::vector<std::string> names = backend_->ListDestinations();
  std::vector<std::size_t> offered = OfferedLocked(names);
  offered.resize(std::min<std::size_t>(offered.size(), kRangeSize));
  for (const std::size_t index : offered) {
    destinations_.push_back(
        {.backendIndex = index,
         .name = std::move(names[index]),
         .maxSysExSpeedSet = kDefaultMaxSysExSpeed,
         .maxSysExSpeed = std::make_shared<std::atomic<SInt32>>(Paced(kDefaultMaxSysExSpeed)),
         .output = {},
         .lock = {}});
  }
}

std::vector<std::size_t> Service::OfferedLocked(const std::vector<std::string>& names) {
  const char* wanted = std::getenv(kPortVariable);  // NOLINT(concurrency-mt-unsafe): set before
  std::vector<DescribedDestination> described;
  std::vector<std::size_t> all;
  for (std::size_t index = 0; index < names.size(); ++index) {
    all.push_back(index);
    described.push_back({.address = backend_->Address(index),
                         .name = names[index],
                         .client = backend_->ClientName(index)});
  }
  if (wanted == nullptr || wanted[0] == '\0') {
    return all;
  }
  const PortChoice choice = ChoosePort(described, wanted);
  if (!choice.index) {
    Report(choice.problem);
    return {};
  }
  return {*choice.index};
}

SInt32 Service::Paced(SInt32 speed) const {
  if (!limits_.sysExSpeed) {
    return speed;
  }
  return static_cast<SInt32>(std::min<std::int64_t>(speed, *limits_.sysExSpeed));
}

Service::DestinationEntry* Service::FindDestination(MIDIObjectRef object) {
  const std::size_t index = IndexIn(object, kFirstDestination, destinations_.size());
  return index < destinations_.size() ? &destinations_[index] : nullptr;
}

const std::string* Service::FindClient(MIDIObjectRef object) {
  const std::size_t index = IndexIn(object, kFirstClient, clients_.size());
  return index < clients_.size() ? &clients_[index] : nullptr;
}

OSStatus Service::CreateClient(CFStringRef name, MIDIClientRef* client) {
  const char* utf8 = CFStringGetUTF8(name);
  if (utf8 == nullptr || client == nullptr) {
    return paramErr;
  }
  const std::lock_guard lock(mutex_);
  StartLocked();
  if (!backend_) {
    return kMIDIServerStartErr;
  }
  if (clients_.size() >= kRangeSize) {
    return memFullErr;
  }
  if (const OSStatus status = backend_->CreateClient(utf8); status != noErr) {
    return status;
  }
  clients_.emplace_back(utf8);
  *client = kFirstClient + static_cast<MIDIObjectRef>(clients_.size() - 1);
  return noErr;
}

ItemCount Service::DestinationCount() {
  const std::lock_guard lock(mutex_);
  StartLocked();
  return destinations_.size();
}

MIDIEndpointRef Service::Destination(ItemCount index) {
  const std::lock_guard lock(mutex_);
  StartLocked();
  return index < destinations_.size() ? kFirstDestination + static_cast<MIDIObjectRef>(index) : 0;
}

OSStatus Service::Name(MIDIObjectRef object, CFStringRef* name) {
  if (name == nullptr) {
    return paramErr;
  }
  const std::lock_guard lock(mutex_);
  StartLocked();
  const std::string* text = nullptr;
  if (const DestinationEntry* destination = FindDestination(object)) {
    text = &destination->name;
  } else {
    text = FindClient(object);
  }
  if (text == nullptr) {
    return kMIDIObjectNotFound;
  }
  CFStringRef string = NewString(*text);
  if (string == nullptr) {
    return memFullErr;
  }
  *name = string;
  return noErr;
}

std::string Service::Address(MIDIEndpointRef destinationRef) {
  const std::lock_guard lock(mutex_);
  const DestinationEntry* destination = FindDestination(destinationRef);
  if (destination == nullptr) {
    return {};
  }
  return backend_->Address(destination->backendIndex);
}

std::string Service::ClientName(MIDIEndpointRef destinationRef) {
  const std::lock_guard lock(mutex_);
  const DestinationEntry* destination = FindDestination(destinationRef);
  if (destination == nullptr) {
    return {};
  }
  return backend_->ClientName(destination->backendIndex);
}

OSStatus Service::SetMaxSysExSpeed(MIDIObjectRef object, SInt32 speed) {
  const std::lock_guard lock(mutex_);
  StartLocked();
  DestinationEntry* destination = FindDestination(object);
  if (destination == nullptr) {
    return FindClient(object) != nullptr ? kMIDIUnknownProperty : kMIDIObjectNotFound;
  }
  if (speed <= 0) {
    return paramErr;
  }
  destination->maxSysExSpeedSet = speed;
  destination->maxSysExSpeed->store(Paced(speed));
  backend_->SysExSpeedSet(destination->backendIndex, speed);
  return noErr;
}

OSStatus Service::MaxSysExSpeed(MIDIObjectRef object, SInt32* speed) {
  if (speed == nullptr) {
    return paramErr;
  }
  const std::lock_guard lock(mutex_);
  StartLocked();
  const DestinationEntry* destination = FindDestination(object);
  if (destination == nullptr) {
    return FindClient(object) != nullptr ? kMIDIUnknownProperty : kMIDIObjectNotFound;
  }
  *speed = destination->maxSysExSpeedSet;
  return noErr;
}

OSStatus Service::Open(MIDIEndpointRef destinationRef, std::shared_ptr<Output>* output) {
  if (output == nullptr) {
    return paramErr;
  }
  const std::lock_guard lock(mutex_);
  StartLocked();
  DestinationEntry* destination = FindDestination(destinationRef);
  if (destination == nullptr) {
    return kMIDIObjectNotFound;
  }
  if (std::shared_ptr<Output> open = destination->output.lock()) {
    *output = std::move(open);
    return noErr;
  }
  const std::size_t index = destination->backendIndex;
  // Before anything reaches the destination: a second run of ours is refused, another program is
  // named and played beside.
  const std::string identity = backend_->Identity(index);
  if (!destination->lock && !identity.empty()) {
    if (const OSStatus status = LockDestination(destination->name, identity, &destination->lock);
        status != noErr) {
      return status;
    }
  }
  WarnOfOtherSenders(destination->name, backend_->OtherSenders(index));
  std::unique_ptr<Connection> connection;
  if (const OSStatus status = backend_->Connect(index, &connection); status != noErr) {
    return status;
  }
  auto opened = std::make_shared<PacedOutput>(destination->name, std::move(connection),
                                              destination->maxSysExSpeed, clock_, kScheduleAhead,
                                              limits_.sysExGap, undelivered_);
  destination->output = opened;
  *output = std::move(opened);
  common::ReportDestination(destination->name);
  return noErr;
}

}  // namespace quillplay::midi

namespace quillplay::midi {

void Service::DrainOutputs(const DeliveryWatch& watch) {
  std::vector<std::shared_ptr<Output>> open;
  {
    const std::lock_guard lock(mutex_);
    for (const DestinationEntry& destination : destinations_) {
      if (std::shared_ptr<Output> output = destination.output.lock()) {
        open.push_back(std::move(output));
      }
    }
  }
  for (const std::shared_ptr<Output>& output : open) {
    output->StartClosing();
  }
  // What a stop has just handed over, its note-offs, is out in moments: the watch, which waits a
  // while for the user each time, is for what takes longer.
  const runtime::Nanos settled = clock_.Now() + kSettle;
  for (const std::shared_ptr<Output>& output : open) {
    static_cast<void>(output->DrainUntil(settled));
  }
  bool abandoning = false;
  while (watch) {
    Backlog left;
    for (const std::shared_ptr<Output>& output : open) {
      const Backlog pending = output->Pending();
      left.bytes += pending.bytes;
      left.nanoseconds += pending.nanoseconds;  // the outputs deliver side by side: an upper bound
    }
    if (left.bytes == 0) {
      break;
    }
    if (watch(left, abandoning) && !abandoning) {
      abandoning = true;
      for (const std::shared_ptr<Output>& output : open) {
        output->AbandonSysEx();
      }
    }
  }
  for (const std::shared_ptr<Output>& output : open) {
    output->Drain();
  }
  std::vector<std::shared_ptr<Output>> held;
  {
    const std::lock_guard lock(mutex_);
    held.swap(held_);
  }
}

void Service::Hold(std::shared_ptr<Output> output) {
  if (!output) {
    return;
  }
  const std::lock_guard lock(mutex_);
  if (std::find(held_.begin(), held_.end(), output) == held_.end()) {
    held_.push_back(std::move(output));
  }
}

bool Service::AllDelivered() const {
  return !undelivered_->load();
}

}  // namespace quillplay::midi
