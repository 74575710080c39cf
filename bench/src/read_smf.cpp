// bench_read [--bytes-only] REPEAT FILE...: times the SMF reader in this process, without process
// start. One JSON line per file, as the peers print: {"file", "ok", "events", "seconds": [...]},
// where events counts the messages to send (meta events are not kept) and each time covers reading
// the file from disk and parsing it. With --bytes-only, each time covers reading the file's bytes
// alone, as the reader does before it parses them: the floor under any reader of the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/whole_file.h"
#include "monotonic.h"
#include "sequencing/smf_reader.h"

namespace {

using quillplay::bench::Now;

// Whether the file was read into *file (its bytes alone, or parsed too).
bool ReadOnce(const char* path, bool bytesOnly, quillplay::sequencing::SmfFile* file) {
  if (!bytesOnly) {
    return quillplay::sequencing::ReadSmfFile(path, path, file) == 0;
  }
  return !quillplay::common::ReadWholeFile(
      path, quillplay::sequencing::kMaxSmfFileSize,
      [&](std::size_t size) {
        file->data = quillplay::sequencing::FileBytes(size);
        return file->data.data();
      },
      &file->size);
}

}  // namespace

int main(int argc, char** argv) {
  const bool bytesOnly = argc > 1 && std::strcmp(argv[1], "--bytes-only") == 0;
  const int first = bytesOnly ? 2 : 1;
  if (argc < first + 2) {
    (void)std::fputs("usage: bench_read [--bytes-only] REPEAT FILE...\n", stderr);
    return 2;
  }
  const int repeat = std::atoi(argv[first]);
  for (int i = first + 1; i < argc; ++i) {
    std::string times;
    std::size_t events = 0;
    bool ok = true;
    for (int r = 0; r < repeat && ok; ++r) {
      quillplay::sequencing::SmfFile file;
      const double start = Now();
      ok = ReadOnce(argv[i], bytesOnly, &file);
      const double elapsed = Now() - start;
      events = file.smf.events.size();
      // In nanoseconds' digits: a small file reads in a few microseconds, which std::to_string's
      // six decimals would round to whole ones.
      char seconds[32];
      (void)std::snprintf(seconds, sizeof seconds, "%.9f", elapsed);
      times += (times.empty() ? "" : ",") + std::string(seconds);
    }
    std::printf("{\"file\": \"%s\", \"ok\": %s, \"events\": %zu, \"seconds\": [%s]}\n", argv[i],
                ok ? "true" : "false", events, ok ? times.c_str() : "");
  }
  return 0;
}
