// Opening the ALSA sequencer, with the cause of a failure named in one line.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

namespace quillplay::midi {

struct SequencerCloser {
  void operator()(snd_seq_t* sequencer) const { snd_seq_close(sequencer); }
};
using Sequencer = std::unique_ptr<snd_seq_t, SequencerCloser>;

struct EncoderFreer {
  void operator()(snd_midi_event_t* encoder) const { snd_midi_event_free(encoder); }
};
using Encoder = std::unique_ptr<snd_midi_event_t, EncoderFreer>;

// A blocking handle named `clientName`, for output unless `streams` says otherwise, or null after
// one line on standard error.
Sequencer OpenSequencer(const std::string& clientName, int streams = SND_SEQ_OPEN_OUTPUT);

// "what failed: why" for a libasound error code.
std::string AlsaFailure(const std::string& what, int error);

}  // namespace quillplay::midi
