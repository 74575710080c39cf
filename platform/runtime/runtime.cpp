#include "runtime/runtime.h"

#include <atomic>
#include <cstdlib>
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
// any last line lands below a restored screen.
void ShutDownServices(Runtime& runtime, Road road) {
  Step("players");
  runtime.sequencing.StopPlayers();
  Step("outputs");
  if (road == Road::kMainThread) {
    // What is left shows on screen, and a second quit gives the SysEx up, before the sequences
    // and their outputs go.
    runtime.midi.DrainOutputs([](const midi::Backlog& left, bool abandoning) {
      return ui::WatchDelivery(
          {.bytes = left.bytes, .nanoseconds = left.nanoseconds, .abandoning = abandoning});
    });
    ui::DeliveryDone();
  } else {
    runtime.midi.DrainOutputs();
  }
  runtime.sequencing.Clear();
  Step("inhibitor");
  runtime.power.Release();
  Step("terminal");
  runtime.ui.CloseFrontEnd();
  Step("done");
}

void ShutdownAtExit() {
  // A runtime already ended (a test's) took its quitting signal with it.
  const bool running = gCurrent.load() != nullptr;
  Shutdown();
  if (running) {
    ui::EndByQuitSignal();
  }
}

Runtime& Start(Clock& clock) {
  const std::lock_guard lock(gMutex);
  if (Runtime* running = gCurrent.load()) {
    return *running;
  }
  static const bool exitHandlerRegistered = std::atexit(ShutdownAtExit) == 0;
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

void ShutDown(Road road) {
  std::unique_ptr<Runtime> ending;
  {
    const std::lock_guard lock(gMutex);
    if (gShuttingDown || !gRuntime) {
      return;
    }
    gShuttingDown = true;
  }
  // Draining at the end waits for the signals on purpose: a signal unread meanwhile is no sign of
  // a stuck program.
  gRuntime->quitSignals.StopWatching();
  // The services stay reachable while they are shut down: a player's or an output's last act may
  // still go through them.
  ShutDownServices(*gRuntime, road);
  {
    const std::lock_guard lock(gMutex);
    gCurrent.store(nullptr);
    ending = std::move(gRuntime);
    gShuttingDown = false;
  }
}

}  // namespace

void Shutdown() {
  ShutDown(Road::kMainThread);
}

void ShutdownOffTheMainThread() {
  ShutDown(Road::kOffTheMainThread);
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

}  // namespace quillplay::runtime

// The services' own ways to their state, all through the one runtime.
namespace quillplay::ui {
UiState& Ui() {
  return runtime::Current().ui;
}
}  // namespace quillplay::ui

namespace quillplay::midi {
Service& Service::Instance() {
  return runtime::Current().midi;
}
}  // namespace quillplay::midi

namespace quillplay::sequencing {
Registry& TheRegistry() {
  return runtime::Current().sequencing;
}
}  // namespace quillplay::sequencing

namespace quillplay::system {
IdleInhibitor& TheIdleInhibitor() {
  return runtime::Current().power;
}
}  // namespace quillplay::system
