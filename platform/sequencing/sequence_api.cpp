// Sequences and their tracks.
#include <cstring>
#include <memory>
#include <string_view>

#include "common/guard.h"
#include "platform/sequencing.h"
#include "runtime/runtime.h"
#include "sequencing/registry.h"

using quillplay::common::Guarded;
using quillplay::runtime::Sequences;
using quillplay::sequencing::Sequence;
using quillplay::sequencing::SequenceContent;

OSStatus NewMusicSequence(MusicSequence* outSequence) {
  if (outSequence == nullptr) {
    return paramErr;
  }
  return Guarded([&] {
    *outSequence = Sequences().AddSequence(std::make_shared<Sequence>());
    // The registry shares ownership of the new sequence; the caller gets only the handle that
    // AddSequence returns.
    return noErr;
  });
}

OSStatus DisposeMusicSequence(MusicSequence sequence) {
  return Guarded([&] {
    const auto removed = Sequences().RemoveSequence(sequence);
    if (!removed) {
      return paramErr;
    }
    // The lock is destroyed before `removed`, so the mutex is unlocked before the sequence it
    // belongs to can go away.
    const std::lock_guard lock(removed->mutex);
    Sequences().RemoveTracks(removed->tracks);
    return noErr;
  });
}

OSStatus MusicSequenceLoadSMFWithFlags(MusicSequence sequence, const FSRef* file,
                                       MusicSequenceLoadFlags /*flags*/) {
  return Guarded([&] {
    const auto target = Sequences().FindSequence(sequence);
    // The path must end inside its array, because the string_view below and the file reader both
    // run on to the NUL.
    if (!target || file == nullptr || std::memchr(file->path, '\0', sizeof file->path) == nullptr) {
      return paramErr;
    }
    // Everything is read into fresh content before the sequence is touched, so a file that is
    // refused leaves the earlier tracks and content in place.
    auto content = std::make_shared<SequenceContent>();
    const std::string_view path(file->path);
    const std::size_t slash = path.rfind('/');
    // Diagnostics use the last path component: "/songs/a.mid" gives "a.mid", and a path without a
    // slash is used whole.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const OSStatus status = quillplay::sequencing::ReadSmfFile(file->path, name, &content->file);
    if (status != noErr) {
      return status;
    }
    content->tempo = quillplay::sequencing::TempoMap(content->file.smf);

    std::vector<MusicTrack> tracks;
    tracks.reserve(content->file.smf.tracks.size());
    for (std::uint32_t index = 0; index < content->file.smf.tracks.size(); ++index) {
      // Each track holds a reference to the same content plus its own index, so the file's bytes
      // and events live as long as any of its tracks does.
      tracks.push_back(Sequences().AddTrack(std::make_shared<quillplay::sequencing::Track>(
          quillplay::sequencing::Track{content, index})));
    }
    // Locked only for the exchange, so other calls on this sequence do not wait for the file to be
    // read. The old handles leave the registry before the list that names them is overwritten.
    const std::lock_guard lock(target->mutex);
    Sequences().RemoveTracks(target->tracks);  // what was loaded before is replaced
    target->tracks = std::move(tracks);
    target->content = std::move(content);
    return noErr;
  });
}

OSStatus MusicSequenceSetMIDIEndpoint(MusicSequence sequence, MIDIEndpointRef endpoint) {
  return Guarded([&] {
    const auto target = Sequences().FindSequence(sequence);
    if (!target) {
      return paramErr;
    }
    if (endpoint == 0) {
      return paramErr;
    }
    std::shared_ptr<quillplay::midi::Output> output;
    const OSStatus status = quillplay::midi::OpenOutput(endpoint, &output);
    if (status != noErr) {
      return status;
    }
    // OpenOutput can report noErr and still give no output, which counts here as an endpoint that
    // cannot be a destination.
    if (!output) {
      return kAudioToolboxErr_IllegalTrackDestination;
    }
    // The sequence, its player or the registry may drop the last reference on the main thread.
    quillplay::midi::HoldUntilShutdown(output);
    const std::lock_guard lock(target->mutex);
    target->output = std::move(output);
    return noErr;
  });
}

OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, UInt32* outNumberOfTracks) {
  return Guarded([&] {
    const auto target = Sequences().FindSequence(sequence);
    if (!target || outNumberOfTracks == nullptr) {
      return paramErr;
    }
    const std::lock_guard lock(target->mutex);
    *outNumberOfTracks = static_cast<UInt32>(target->tracks.size());
    return noErr;
  });
}

OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, UInt32 trackIndex, MusicTrack* outTrack) {
  return Guarded([&] {
    const auto target = Sequences().FindSequence(sequence);
    if (!target || outTrack == nullptr) {
      return paramErr;
    }
    const std::lock_guard lock(target->mutex);
    // Indexes count from 0: with 3 tracks, 0 to 2 are accepted.
    if (trackIndex >= target->tracks.size()) {
      return kAudioToolboxErr_TrackIndexError;
    }
    *outTrack = target->tracks[trackIndex];
    return noErr;
  });
}

OSStatus MusicTrackGetProperty(MusicTrack track, UInt32 propertyID, void* outData,
                               UInt32* ioLength) {
  return Guarded([&] {
    const auto target = Sequences().FindTrack(track);
    if (!target || outData == nullptr || ioLength == nullptr) {
      return paramErr;
    }
    if (propertyID != kSequenceTrackProperty_TrackLength) {
      return paramErr;
    }
    // The caller must pass exactly the size of the value; *ioLength is checked but not written.
    if (*ioLength != sizeof(MusicTimeStamp)) {
      return paramErr;
    }
    // No sequence lock is needed: the track's own reference keeps this content alive even if a
    // load replaces the sequence's meanwhile.
    const auto& smf = target->content->file.smf;
    // In beats: an endTick of 960 at 480 ticks per beat gives 2.0. The reader refuses divisions
    // that would make ticksPerBeat 0.
    const MusicTimeStamp length =
        static_cast<double>(smf.tracks[target->index].endTick) / smf.ticksPerBeat;
    // Copied bytewise, so outData need not be aligned for a double.
    std::memcpy(outData, &length, sizeof length);
    return noErr;
  });
}
