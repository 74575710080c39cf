#include "midi/destination_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/midi.h"

namespace quillplay::midi {
namespace {

// The lock's names are the machine's: identities of this process's own keep the tests apart from
// any other run.
std::string Identity(const char* destination) {
  return "test-" + std::to_string(getpid()) + ":" + destination;
}

std::string Refusal(const std::string& holder) {
  return "quillplay: Q: already being played to by " + holder + "; not sending to it as well\n";
}

// A second take in the same process stands for a second run. The lock is per identity, and
// letting it go lets the next one in.
TEST(DestinationLock, OneHolderPerIdentity) {
  common::UniqueFd first;
  ASSERT_EQ(LockDestination("Q", Identity("alsa:20:0"), &first), noErr);
  ASSERT_TRUE(first);
  common::UniqueFd second;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LockDestination("Q", Identity("alsa:20:0"), &second), kMIDINotPermitted);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Refusal("Quillplay (process " + std::to_string(getpid()) + ")"));
  EXPECT_FALSE(second);
  common::UniqueFd other;
  EXPECT_EQ(LockDestination("R", Identity("alsa:20:1"), &other), noErr);
  EXPECT_TRUE(other);
  first.Reset();
  EXPECT_EQ(LockDestination("Q", Identity("alsa:20:0"), &second), noErr);
  EXPECT_TRUE(second);
}

// Runs with different runtime folders, or none, still meet at one lock.
TEST(DestinationLock, TheEnvironmentDoesNotMatter) {
  const char* saved = getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  const std::string kept = saved != nullptr ? saved : "";
  // NOLINTBEGIN(concurrency-mt-unsafe): one thread
  setenv("XDG_RUNTIME_DIR", "/tmp/one-runtime-folder", 1);
  common::UniqueFd first;
  ASSERT_EQ(LockDestination("Q", Identity("alsa:20:0"), &first), noErr);
  for (const char* runtime :
       std::array<const char*, 4>{"/tmp/another-runtime-folder", "", "relative", nullptr}) {
    if (runtime != nullptr) {
      setenv("XDG_RUNTIME_DIR", runtime, 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    common::UniqueFd second;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LockDestination("Q", Identity("alsa:20:0"), &second), kMIDINotPermitted)
        << (runtime != nullptr ? runtime : "unset");
    testing::internal::GetCapturedStderr();
  }
  if (saved != nullptr) {
    setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  // NOLINTEND(concurrency-mt-unsafe)
}

// Another user who takes the name first is named, user and process, and is gone with its process.
TEST(DestinationLock, AnotherUsersHolderIsNamed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a second user needs root";
  }
  const std::string identity = Identity("alsa:20:0");
  std::array<int, 2> ready{};
  ASSERT_EQ(pipe(ready.data()), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    common::UniqueFd held;
    const bool locked = setgid(65534) == 0 && setuid(65534) == 0 &&
                        LockDestination("Q", identity, &held) == noErr && held;
    static_cast<void>(write(ready[1], locked ? "y" : "n", 1));
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');
  common::UniqueFd held;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LockDestination("Q", identity, &held), kMIDINotPermitted);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Refusal("process " + std::to_string(child) + " of user nobody"));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(LockDestination("Q", identity, &held), noErr);
  EXPECT_TRUE(held);
}

}  // namespace
}  // namespace quillplay::midi
