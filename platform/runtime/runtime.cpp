#include "runtime/runtime.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include "midi/service.h"
#include "sequencing/registry.h"
#include "system/idle_inhibitor.h"
#include "ui/loop/ending.h"
#include "ui/model/state.h"
#include "ui/signals/quit_signals.h"

namespace quillplay::runtime {
namespace {

// The services, in start-up order: the members are made in the order they are declared. Each makes
// its costly part (the front-end, the MIDI backend, the inhibitor's worker) on first use, so that
// what a user sees happens when it did before there was a runtime.
struct Runtime {
  explicit Runtime(Clock& runtimeClock)
      : clock(runtimeClock), ui(quitSignals, clock), midi(clock), sequencing(clock), power(clock) {
    quitSignals.WatchUnreadSignals([] { ShutdownOffTheMainThread(); });
  }

  Clock& clock;
  // First: blocks the quitting signals, so that every thread of ours, started later, inherits the
  // mask and none of them can be killed by one.
  ui::QuitSignals quitSignals;
  ui::UiState ui;
  midi::Service midi;
  sequencing::Registry sequencing;
  system::IdleInhibitor power;
};

std::mutex gMutex;                  // starting and ending
std::unique_ptr<Runtime> gRuntime;  // under gMutex
std::atomic<Runtime*> gCurrent{nullptr};
bool gShuttingDown = false;  // under gMutex
std::function<void(std::string_view)> gObserver;

void Step(std::string_view name) {
  if (gObserver) {
    gObserver(name);
  }
}

enum class Road { kMainThread, kOffTheMainThread };

// The shutdown order. Each step needs the ones after it still working: note-offs need outputs,
// outputs may still be drained under a drawn progress display, and the terminal goes last so that
// any last line lands below a restored screen. Returns whether every output delivered what it was
// handed (a SysEx the user gave up counts as delivered).
bool ShutDownServices(Runtime& runtime, Road road) {
  Step("players");
  runtime.sequencing.StopPlayers();
  Step("outputs");
  if (road == Road::kMainThread) {
    // What is left shows on screen, and a second quit gives the SysEx up, before the sequences
    // and their outputs go.
    runtime.midi.DrainOutputs([&ui = runtime.ui](const midi::Backlog& left, bool abandoning) {
      return ui::WatchDelivery(
          ui, {.bytes = left.bytes, .nanoseconds = left.nanoseconds, .abandoning = abandoning});
    });
    ui::DeliveryDone(runtime.ui);
  } else {
    runtime.midi.DrainOutputs();
  }
  runtime.sequencing.Clear();
  const bool delivered = runtime.midi.AllDelivered();
  Step("inhibitor");
  runtime.power.Release();
  Step("terminal");
  runtime.ui.CloseFrontEnd();
  Step("done");
  return delivered;
}

// False when an output of the runtime that was shut down did not deliver what it was handed.
bool ShutDown(Road road);

// Run by exit with its status (glibc's on_exit, so that the status is known).
void ShutdownAtExit(int status, void* /*unused*/) {
  // A runtime already ended (a test's) took its quitting signal with it.
  const bool running = gCurrent.load() != nullptr;
  const bool delivered = ShutDown(Road::kMainThread);
  if (running) {
    // A quitting signal's status stands, whatever became of the output: the user chose to quit.
    ui::EndByQuitSignal();
  }
  if (status == 0 && !delivered) {
    // A song that did not arrive whole must not read as one played whole. The handlers not yet
    // run are the ones registered before the runtime started; only the streams need theirs.
    std::cout.flush();
    static_cast<void>(std::fflush(nullptr));
    _exit(kUndeliveredStatus);
  }
}

Runtime& Start(Clock& clock) {
  const std::lock_guard lock(gMutex);
  if (Runtime* running = gCurrent.load()) {
    return *running;
  }
  static const bool exitHandlerRegistered = on_exit(ShutdownAtExit, nullptr) == 0;
  static_cast<void>(exitHandlerRegistered);
  gRuntime = std::make_unique<Runtime>(clock);
  gCurrent.store(gRuntime.get());
  return *gRuntime;
}

Runtime& Current() {
  if (Runtime* running = gCurrent.load(std::memory_order_acquire)) {
    return *running;
  }
  return Start(RealClock());
}

}  // namespace

void EnsureStarted() {
  Current();
}

Clock& TheClock() {
  return Current().clock;
}

namespace {

bool ShutDown(Road road) {
  std::unique_ptr<Runtime> ending;
  {
    const std::lock_guard lock(gMutex);
    if (gShuttingDown || !gRuntime) {
      return true;
    }
    gShuttingDown = true;
  }
  // Draining at the end waits for the signals on purpose: a signal unread meanwhile is no sign of
  // a stuck program.
  gRuntime->quitSignals.StopWatching();
  // The services stay reachable while they are shut down: a player's or an output's last act may
  // still go through them.
  const bool delivered = ShutDownServices(*gRuntime, road);
  {
    const std::lock_guard lock(gMutex);
    gCurrent.store(nullptr);
    ending = std::move(gRuntime);
    gShuttingDown = false;
  }
  return delivered;
}

}  // namespace

void Shutdown() {
  static_cast<void>(ShutDown(Road::kMainThread));
}

void ShutdownOffTheMainThread() {
  static_cast<void>(ShutDown(Road::kOffTheMainThread));
}

ScopedRuntime::ScopedRuntime(Clock& clock) {
  Shutdown();
  Start(clock);
}

ScopedRuntime::~ScopedRuntime() {
  Shutdown();
}

void ObserveShutdown(std::function<void(std::string_view step)> observer) {
  gObserver = std::move(observer);
}

ui::UiState& Ui() {
  return Current().ui;
}

midi::Service& Midi() {
  return Current().midi;
}

sequencing::Registry& Sequences() {
  return Current().sequencing;
}

system::IdleInhibitor& Power() {
  return Current().power;
}

}  // namespace quillplay::runtime
