/*
 * Writes a line for each message handed over and keeps running totals for a closing summary.
 * FromEnvironment decides whether a trace exists at all and fixes the origin that printed times
 * are counted from. Sent and Summarize share the totals under one mutex.
 */
#include "midi/delivery_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "midi/diagnostic.h"

namespace quillplay::midi {
namespace {

// Bytes shown of a message; a SysEx's size is given beside them.
constexpr std::size_t kShownBytes = 8;

std::string Seconds(runtime::Nanos nanos) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.6f", static_cast<double>(nanos) / 1e9);
  return text;
}

std::string Milliseconds(runtime::Nanos nanos) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.3f", static_cast<double>(nanos) / 1e6);
  return text;
}

}  // namespace

std::unique_ptr<DeliveryTrace> DeliveryTrace::FromEnvironment(std::string destination,
                                                              const runtime::Clock& clock) {
  const char* wanted = std::getenv(kTraceVariable);  // NOLINT(concurrency-mt-unsafe): set before
  if (wanted == nullptr || std::strcmp(wanted, "1") != 0) {
    return nullptr;
  }
  return std::make_unique<DeliveryTrace>(std::move(destination), clock.Now());
}

void DeliveryTrace::Sent(std::span<const std::uint8_t> bytes, std::size_t size, runtime::Nanos due,
                         runtime::Nanos handed) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  // Each byte becomes two hex digits, high half first: 0x90 0x3c 0x64 shows as "90 3c 64".
  for (const std::uint8_t byte : bytes.first(std::min(bytes.size(), kShownBytes))) {
    shown += shown.empty() ? "" : " ";
    shown += kDigits[byte >> 4U];
    shown += kDigits[byte & 0xFU];
  }
  if (size > kShownBytes) {
    shown += " ... (" + std::to_string(size) + " bytes)";
  }
  // A message due at once counts as wanted when handed over, so its lateness is 0. One due at
  // 2,000,000 ns and handed over at 2,350,000 is 0.350 ms late; an early one shows as negative but
  // never lowers the worst, which starts at 0.
  const runtime::Nanos wanted = due > 0 ? due : handed;
  const runtime::Nanos late = handed - wanted;
  {
    // Only the totals need the lock; the line below uses arguments, locals and const members.
    const std::lock_guard lock(mutex_);
    ++messages_;
    bytes_ += size;
    worstLateness_ = std::max(worstLateness_, late);
  }
  Report(destination_ + ": due " + Seconds(wanted - origin_) + " s, handed over " +
         Seconds(handed - origin_) + " s (" + Milliseconds(late) + " ms late): " + shown);
}

void DeliveryTrace::Summarize() {
  const std::lock_guard lock(mutex_);
  if (summarized_) {
    return;
  }
  summarized_ = true;
  Report(destination_ + ": sent " + std::to_string(messages_) + " messages, " +
         std::to_string(bytes_) + " bytes; the worst handed over " + Milliseconds(worstLateness_) +
         " ms late");
}

}  // namespace quillplay::midi
