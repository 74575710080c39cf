/*
 * Picks the backend by looking up an environment variable's value in a fixed table and calling
 * that row's factory.
 */
#include "midi/backends.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "midi/alsa/backend.h"
#include "midi/diagnostic.h"
#include "midi/virtual/backend.h"

namespace quillplay::midi {
namespace {

struct BackendRow {
  std::string_view name;
  std::unique_ptr<Backend> (*make)(runtime::Clock&);
};

// The first row is the default when the variable is unset, so order matters. A variable set to an
// empty string matches no row and is reported as unknown.
constexpr std::array kBackends{
    BackendRow{"alsa", &MakeAlsaBackend},
    BackendRow{"virtual", &MakeVirtualBackend},
};

}  // namespace

std::unique_ptr<Backend> MakeChosenBackend(runtime::Clock& clock) {
  const char* chosen = std::getenv("QUILLPLAY_MIDI_BACKEND");  // NOLINT(concurrency-mt-unsafe)
  const std::string_view name = chosen != nullptr ? chosen : kBackends.front().name;
  std::string known;
  for (const BackendRow& row : kBackends) {
    if (row.name == name) {
      return row.make(clock);
    }
    // Names gather as rows fail to match, so the list is complete when reported.
    known += known.empty() ? "" : ", ";
    known += row.name;
  }
  Report("unknown MIDI backend \"" + std::string(name) +
         "\" in QUILLPLAY_MIDI_BACKEND; the backends are: " + known);
  return nullptr;
}

}  // namespace quillplay::midi
