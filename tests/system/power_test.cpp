// The idle-sleep inhibitor against a private system bus with a stand-in logind.
#include "platform/power.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "support/manual_clock.h"
#include "system/idle_inhibitor.h"

namespace {

namespace fs = std::filesystem;
using quillplay::common::UniqueFd;
using quillplay::runtime::kNanosPerSecond;
using quillplay::runtime::ManualClock;
using quillplay::runtime::Nanos;
using quillplay::system::IdleInhibitor;
using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // generous: only a broken implementation waits this long
constexpr std::string_view kExitChildFlag = "--activity-then-exit";

struct InhibitCall {
  std::string what, who, why, mode;
};

// Owns org.freedesktop.login1 on the bus; each Inhibit gets the write end of a new pipe, whose read
// end shows POLLHUP once the caller lets the inhibitor go.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
      return;
    }
    bus_ = bus;
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", kVtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
      return;
    }
    ready_ = true;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeLogind() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    sd_bus_flush_close_unref(bus_);
  }
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  [[nodiscard]] bool Ready() const { return ready_; }

  void Reset(bool refuse) {
    const std::lock_guard lock(mutex_);
    calls_.clear();
    released_.clear();
    refuse_ = refuse;
  }

  std::size_t CallCount() {
    const std::lock_guard lock(mutex_);
    return calls_.size();
  }

  // Waits until there have been count calls; false when they do not come.
  bool WaitForCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, kPatience, [&] { return calls_.size() >= count; });
  }

  InhibitCall Call(std::size_t index) {
    const std::lock_guard lock(mutex_);
    return calls_.at(index);
  }

  // Whether the inhibitor of call index has been let go, waiting up to timeout for it.
  bool Released(std::size_t index, std::chrono::milliseconds timeout) {
    int fd = -1;
    {
      const std::lock_guard lock(mutex_);
      fd = released_.at(index).Get();
    }
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(timeout.count())) == 1 &&
           (entry.revents & POLLHUP) != 0;
  }

 private:
  static int OnInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<FakeLogind*>(userdata);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (const int r = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode); r < 0) {
      return r;
    }
    const std::lock_guard lock(self.mutex_);
    self.calls_.push_back({what, who, why, mode});
    self.called_.notify_all();
    if (self.refuse_) {
      self.released_.emplace_back();
      return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "refused by the test");
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      return -errno;
    }
    self.released_.emplace_back(ends[0]);
    const UniqueFd writeEnd(ends[1]);
    return sd_bus_reply_method_return(message, "h", writeEnd.Get());
  }

  void Serve() {
    while (!stop_) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      sd_bus_wait(bus_, 50'000);
    }
  }

  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<InhibitCall> calls_;
  std::vector<UniqueFd> released_;  // read ends, one per call (empty when refused)
  bool refuse_ = false;
};

// A private dbus-daemon, the system bus for this process and its children, and the stand-in logind.
class PrivateSystemBus : public testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillplay-bus-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const fs::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC"
                             " \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <listen>unix:path="
                          << (dir_ / "socket").string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\"/>\n"
                             "    <allow receive_sender=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const UniqueFd readEnd(out[0]);
    UniqueFd writeEnd(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    std::string configArg = "--config-file=" + config.string();
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), configArg.data(),
                               const_cast<char*>("--print-address"), const_cast<char*>("--nofork"),
                               nullptr};
    const int spawned =
        posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << "dbus-daemon could not be started";
    writeEnd.Reset();

    std::string line;
    char c = 0;
    while (read(readEnd.Get(), &c, 1) == 1 && c != '\n') {
      line.push_back(c);
    }
    ASSERT_FALSE(line.empty()) << "dbus-daemon printed no address";
    address_ = line;
    // The stand-in's thread, the only other one, never reads the environment.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)

    logind_ = std::make_unique<FakeLogind>(address_);
    ASSERT_TRUE(logind_->Ready()) << "the stand-in logind could not take its name";
  }

  void TearDown() override {
    logind_.reset();
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  FakeLogind& Logind() { return *logind_; }
  // logind going away (its ends of the inhibitors it gave close with it), and coming back.
  void StopLogind() { logind_.reset(); }
  void StartLogind() {
    logind_ = std::make_unique<FakeLogind>(address_);
    ASSERT_TRUE(logind_->Ready());
  }
  [[nodiscard]] const fs::path& Dir() const { return dir_; }
  [[nodiscard]] const std::string& Address() const { return address_; }

 private:
  fs::path dir_;
  pid_t daemon_ = 0;
  std::string address_;
  std::unique_ptr<FakeLogind> logind_;
};

PrivateSystemBus* gBus = nullptr;

class IdleInhibitorTest : public testing::Test {
 protected:
  void SetUp() override { Logind().Reset(false); }
  static FakeLogind& Logind() { return gBus->Logind(); }
};

TEST_F(IdleInhibitorTest, FirstActivityTakesABlockingIdleSleepInhibitor) {
  {
    ManualClock clock;
    IdleInhibitor inhibitor(clock);
    inhibitor.Activity();
    ASSERT_TRUE(Logind().WaitForCalls(1));
    const InhibitCall call = Logind().Call(0);
    EXPECT_EQ(call.what, "idle:sleep");
    EXPECT_EQ(call.who, "Quillplay");
    EXPECT_EQ(call.why, "Playing music to a MIDI instrument");
    EXPECT_EQ(call.mode, "block");
    EXPECT_FALSE(Logind().Released(0, 0ms));
  }
  // Gone with its owner, long before the minute's hold is over.
  EXPECT_TRUE(Logind().Released(0, kPatience));
}

TEST_F(IdleInhibitorTest, KeepsOneInhibitorWhileActivityGoesOnAndLetsItGoAfterTheHold) {
  constexpr Nanos kHold = 2 * kNanosPerSecond;
  constexpr Nanos kStep = 50'000'000;
  ManualClock clock;
  IdleInhibitor inhibitor(clock, kHold);
  inhibitor.Activity();
  ASSERT_TRUE(Logind().WaitForCalls(1));
  ASSERT_TRUE(clock.AwaitWaiting(1));  // holding it, until the hold has passed
  // Three seconds of activity, each one moving the end of the hold on.
  for (Nanos elapsed = 0; elapsed < 3 * kNanosPerSecond; elapsed += kStep) {
    clock.AdvanceBy(kStep);
    inhibitor.Activity();
  }
  ASSERT_TRUE(clock.AwaitWaiting(1));
  EXPECT_EQ(Logind().CallCount(), 1U);
  EXPECT_FALSE(Logind().Released(0, 0ms));

  // The hold runs from the last activity: not over one nanosecond before, over at its end.
  clock.AdvanceBy(kHold - 1);
  ASSERT_TRUE(clock.AwaitWaiting(1));
  EXPECT_FALSE(Logind().Released(0, 0ms));
  clock.AdvanceBy(1);
  ASSERT_TRUE(Logind().Released(0, kPatience));

  // Activity after the release takes a new inhibitor.
  inhibitor.Activity();
  ASSERT_TRUE(Logind().WaitForCalls(2));
  EXPECT_FALSE(Logind().Released(1, 0ms));
}

// A refusal costs one line; the inhibitor is asked for again while activity goes on, and taken once
// logind gives it.
TEST_F(IdleInhibitorTest, ARefusalCostsOneLineAndIsAskedForAgainWhileActivityGoesOn) {
  constexpr Nanos kRetry = IdleInhibitor::kRetryInterval;
  Logind().Reset(true);
  testing::internal::CaptureStderr();
  {
    ManualClock clock;
    IdleInhibitor inhibitor(clock);
    inhibitor.Activity();
    ASSERT_TRUE(Logind().WaitForCalls(1));
    ASSERT_TRUE(clock.AwaitWaiting(1));
    clock.AdvanceBy(kRetry);
    inhibitor.Activity();
    ASSERT_TRUE(Logind().WaitForCalls(2));
    ASSERT_TRUE(clock.AwaitWaiting(1));
    Logind().Reset(false);
    clock.AdvanceBy(kRetry);
    inhibitor.Activity();
    ASSERT_TRUE(Logind().WaitForCalls(1));
    ASSERT_TRUE(clock.AwaitWaiting(1));
    EXPECT_FALSE(Logind().Released(0, 0ms));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillplay: cannot hold off idle sleep: refused by the test; asking again while "
            "playing\n");
}

// logind going away mid-song costs one line, however long it stays away; when it is back, the
// inhibitor is taken again while activity goes on, and only then.
TEST_F(IdleInhibitorTest, LogindGoingAwayCostsOneLineAndItsReturnGivesTheInhibitorBack) {
  constexpr Nanos kHold = 20 * kNanosPerSecond;
  constexpr Nanos kRetry = IdleInhibitor::kRetryInterval;
  testing::internal::CaptureStderr();
  {
    ManualClock clock;
    IdleInhibitor inhibitor(clock, kHold);
    inhibitor.Activity();
    ASSERT_TRUE(Logind().WaitForCalls(1));
    ASSERT_TRUE(clock.AwaitWaiting(1));

    gBus->StopLogind();
    for (int i = 0; i < 4; ++i) {  // the loss seen, then asking in vain
      clock.AdvanceBy(kRetry);
      inhibitor.Activity();
      ASSERT_TRUE(clock.AwaitWaiting(1));
    }
    gBus->StartLogind();
    Logind().Reset(false);
    clock.AdvanceBy(kRetry);
    inhibitor.Activity();
    ASSERT_TRUE(Logind().WaitForCalls(1));
    ASSERT_TRUE(clock.AwaitWaiting(1));
    EXPECT_FALSE(Logind().Released(0, 0ms));

    // Gone again once activity has stopped: not asked for until it resumes.
    gBus->StopLogind();
    gBus->StartLogind();
    clock.AdvanceBy(kHold + kRetry);
    ASSERT_TRUE(clock.AwaitWaiting(1));
    clock.AdvanceBy(kRetry);
    ASSERT_TRUE(clock.AwaitWaiting(1));
    EXPECT_EQ(Logind().CallCount(), 0U);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillplay: the idle-sleep inhibitor was lost (logind went away); asking again while "
            "playing\n");
}

TEST_F(IdleInhibitorTest, WithoutABusActivityCostsNothing) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread reads the environment
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (gBus->Dir() / "absent").string()).c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  {
    IdleInhibitor inhibitor(quillplay::runtime::RealClock());
    for (int i = 0; i < 1000; ++i) {
      inhibitor.Activity();
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", gBus->Address().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  EXPECT_LT(elapsed, 1s);
  EXPECT_EQ(Logind().CallCount(), 0U);
}

// The process-wide inhibitor is let go when the process exits: a child of ours takes it through
// UpdateSystemActivity, then exits when told to.
TEST_F(IdleInhibitorTest, ExitLetsTheProcessInhibitorGo) {
  int toChild[2];
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  const UniqueFd childInput(toChild[0]);
  const UniqueFd tellChild(toChild[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childInput.Get(), STDIN_FILENO);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag(kExitChildFlag);
  std::vector<char*> argv = {self.data(), flag.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);

  const bool taken = Logind().WaitForCalls(1);
  const char go = 'x';
  EXPECT_EQ(write(tellChild.Get(), &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(Logind().Released(0, kPatience));
}

int ActivityThenExit() {
  if (UpdateSystemActivity(OverallAct) != noErr) {
    return 1;
  }
  char c = 0;
  if (read(STDIN_FILENO, &c, 1) != 1) {
    return 1;
  }
  // Static destructors run, as at the application's exit.
  std::exit(0);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == kExitChildFlag) {
    return ActivityThenExit();
  }
  testing::InitGoogleTest(&argc, argv);
  gBus = new PrivateSystemBus;  // NOLINT(cppcoreguidelines-owning-memory): owned by GoogleTest
  testing::AddGlobalTestEnvironment(gBus);
  return RUN_ALL_TESTS();
}
