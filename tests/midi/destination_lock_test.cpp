#include "midi/destination_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/midi.h"

namespace quillplay::midi {
namespace {

// A private XDG_RUNTIME_DIR of the test's own, put back afterwards.
class DestinationLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/destination-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    const char* saved = getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    saved_ = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    } else {
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    }
    std::filesystem::remove_all(runtime_);
  }

  std::string runtime_;
  std::string saved_;
};

// flock(2) locks belong to the open file, so a second take in the same process stands for a
// second run. The lock is per identity, and closing it lets the next one in.
TEST_F(DestinationLock, OneHolderPerIdentity) {
  EXPECT_EQ(LockFolder(), runtime_ + "/quillplay");
  common::UniqueFd first;
  ASSERT_EQ(LockDestination("Q", "alsa:20:0", &first), noErr);
  ASSERT_TRUE(first);
  common::UniqueFd second;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LockDestination("Q", "alsa:20:0", &second), kMIDINotPermitted);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillplay: Q: already being played to by Quillplay (process " +
                std::to_string(getpid()) + "); not sending to it as well\n");
  EXPECT_FALSE(second);
  common::UniqueFd other;
  EXPECT_EQ(LockDestination("R", "alsa:20:1", &other), noErr);
  EXPECT_TRUE(other);
  first.Reset();
  EXPECT_EQ(LockDestination("Q", "alsa:20:0", &second), noErr);
  EXPECT_TRUE(second);
}

// Another user could hold our lock, or swap its file for a link, in a folder others can write to:
// the lock is not kept there, and the run is not refused for it.
TEST_F(DestinationLock, FolderOthersCanEnterIsNotUsed) {
  const std::string folder = runtime_ + "/quillplay";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  common::UniqueFd held;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LockDestination("Q", "alsa:20:0", &held), noErr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillplay: Q: cannot keep the lock against a second sender in " + folder +
                ": not a folder of this user's alone; playing without it\n");
  EXPECT_FALSE(held);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(DestinationLock, WithoutARuntimeFolderAPrivateOneUnderTmp) {
  for (const char* value : {"", "relative/dir"}) {
    setenv("XDG_RUNTIME_DIR", value, 1);  // NOLINT(concurrency-mt-unsafe)
    EXPECT_EQ(LockFolder(), "/tmp/quillplay-" + std::to_string(getuid())) << value;
  }
  unsetenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(LockFolder(), "/tmp/quillplay-" + std::to_string(getuid()));
}

}  // namespace
}  // namespace quillplay::midi
