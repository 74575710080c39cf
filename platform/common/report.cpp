#include "common/report.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <type_traits>

#include "common/printable.h"
#include "common/write_all.h"

namespace quillplay::common {
namespace {

constexpr std::size_t kLongestPrefix = 64;
constexpr std::size_t kKept = 8;
constexpr std::size_t kLongestKept = 4096;

// Constant-initialised and trivially destructible, so that it is there from the first instruction
// to the last: a sender that reports during the exit's final drain, which runs in an exit
// handler, must never find it destroyed.
struct Diagnostics {
  std::mutex mutex;
  std::array<char, kLongestPrefix> prefix{'q', 'u', 'i', 'l', 'l', 'p', 'l', 'a', 'y', ':', ' '};
  std::size_t prefixLength = 11;
  std::array<std::array<char, kLongestKept>, kKept> kept{};
  std::array<std::size_t, kKept> keptLength{};
  std::size_t added = 0;  // lines ever kept; the next goes to kept[added % kKept]
};

static_assert(std::is_trivially_destructible_v<Diagnostics>);

constinit Diagnostics gDiagnostics;
constinit std::atomic<LineWriter> gLineWriter{nullptr};

// At most `limit` bytes of `text`, cut before a whole UTF-8 character.
std::size_t KeptLength(std::string_view text, std::size_t limit) {
  std::size_t length = std::min(text.size(), limit);
  while (length < text.size() && length > 0 &&
         (static_cast<unsigned char>(text[length]) & 0xC0U) == 0x80) {
    --length;  // text[length] continues the character before it
  }
  return length;
}

}  // namespace

void SetProgramName(std::string_view name) {
  const std::lock_guard lock(gDiagnostics.mutex);
  const std::size_t length = KeptLength(name, kLongestPrefix - 2);
  std::copy_n(name.begin(), length, gDiagnostics.prefix.begin());
  gDiagnostics.prefix[length] = ':';
  gDiagnostics.prefix[length + 1] = ' ';
  gDiagnostics.prefixLength = length + 2;
}

std::vector<std::string> RecentReports() {
  const std::lock_guard lock(gDiagnostics.mutex);
  const std::size_t count = std::min(gDiagnostics.added, kKept);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = gDiagnostics.added - count; i < gDiagnostics.added; ++i) {
    lines.emplace_back(gDiagnostics.kept[i % kKept].data(), gDiagnostics.keptLength[i % kKept]);
  }
  return lines;
}

void Report(std::string_view text) {
  std::string line;
  {
    const std::lock_guard lock(gDiagnostics.mutex);
    line.assign(gDiagnostics.prefix.data(), gDiagnostics.prefixLength);
  }
  AppendPrintable(line, text);
  {
    const std::lock_guard lock(gDiagnostics.mutex);
    const std::size_t slot = gDiagnostics.added % kKept;
    const std::size_t length = KeptLength(line, kLongestKept);
    std::copy_n(line.begin(), length, gDiagnostics.kept[slot].begin());
    gDiagnostics.keptLength[slot] = length;
    ++gDiagnostics.added;
  }
  // Kept in UTF-8 for a window's alert; written as the terminal reads it.
  std::string written = InOutputCharset(line);
  written += '\n';
  if (const LineWriter writer = gLineWriter.load()) {
    writer(written);
    return;
  }
  static_cast<void>(WriteAll(STDERR_FILENO, written));  // nowhere left to tell of a failure
}

void SetLineWriter(LineWriter writer) {
  gLineWriter.store(writer);
}

}  // namespace quillplay::common
