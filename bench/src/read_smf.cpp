// bench_read REPEAT FILE...: times the SMF reader in this process, without process start.
// One JSON line per file, as the peers print: {"file", "ok", "events", "seconds": [...]}, where
// events counts the messages to send (meta events are not kept) and each time covers reading the
// file from disk and parsing it.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "sequencing/smf_reader.h"

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fputs("usage: bench_read REPEAT FILE...\n", stderr);
    return 2;
  }
  const int repeat = std::atoi(argv[1]);
  for (int i = 2; i < argc; ++i) {
    std::string times;
    std::size_t events = 0;
    bool ok = true;
    for (int r = 0; r < repeat && ok; ++r) {
      quillplay::sequencing::SmfFile file;
      const double start = Now();
      ok = quillplay::sequencing::ReadSmfFile(argv[i], argv[i], &file) == 0;
      const double elapsed = Now() - start;
      events = file.smf.events.size();
      times += (times.empty() ? "" : ",") + std::to_string(elapsed);
    }
    std::printf("{\"file\": \"%s\", \"ok\": %s, \"events\": %zu, \"seconds\": [%s]}\n", argv[i],
                ok ? "true" : "false", events, ok ? times.c_str() : "");
  }
  return 0;
}
