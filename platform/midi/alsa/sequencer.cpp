#include "midi/alsa/sequencer.h"

#include <cerrno>

#include "midi/diagnostic.h"

namespace quillplay::midi {
namespace {

// libasound prints its own lines for some failures; ours already name the cause, once.
void QuietAlsaErrors(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                     const char* /*format*/, ...) {}

}  // namespace

std::string AlsaFailure(const std::string& what, int error) {
  return what + ": " + snd_strerror(error);
}

Sequencer OpenSequencer(const std::string& clientName, int streams) {
  snd_lib_error_set_handler(&QuietAlsaErrors);
  snd_seq_t* handle = nullptr;
  const int error = snd_seq_open(&handle, "default", streams, 0);
  if (error < 0) {
    std::string line = AlsaFailure("cannot open the ALSA sequencer", error);
    if (error == -EACCES || error == -EPERM) {
      line += "; is this user in the audio group?";
    }
    Report(line);
    return nullptr;
  }
  Sequencer sequencer(handle);
  if (const int named = snd_seq_set_client_name(handle, clientName.c_str()); named < 0) {
    Report(AlsaFailure("cannot name the ALSA sequencer client", named));
    return nullptr;
  }
  return sequencer;
}

}  // namespace quillplay::midi
