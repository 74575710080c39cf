/*
 * Checks FSPathMakeRef against real files in a temporary directory made afresh for each test. The
 * fixture fills one reference with a known byte pattern and copies it to the one passed in, so a
 * failing call can be shown to have left it alone. The tests cover success, a relative path, bad
 * arguments and denied access.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const UInt8* Bytes(const std::string& path) {
  return reinterpret_cast<const UInt8*>(path.c_str());
}

class FSPathMakeRefTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillplay-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "Resource.mid";
    std::ofstream(file_) << "MThd";
    // No terminator is left in the pattern, so even an empty string written on failure would show
    // in the memcmp.
    std::memset(untouched_.path, 'x', sizeof untouched_.path);
    ref_ = untouched_;
  }
  void TearDown() override {
    // remove_all cannot list or empty the directory while the owner's access is off, as the
    // permission test leaves it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  void ExpectFailure(const std::string& path, OSStatus expected) {
    // Neither 0 nor 1, so writing either answer on failure would be noticed.
    Boolean isDirectory = 7;
    EXPECT_EQ(FSPathMakeRef(Bytes(path), &ref_, &isDirectory), expected) << path;
    EXPECT_EQ(std::memcmp(&ref_, &untouched_, sizeof ref_), 0) << "reference changed for " << path;
    EXPECT_EQ(isDirectory, 7);
  }

  fs::path dir_;
  fs::path file_;
  FSRef untouched_{};
  FSRef ref_{};
};

TEST_F(FSPathMakeRefTest, NamesExistingFilesAndDirectories) {
  Boolean isDirectory = 7;
  ASSERT_EQ(FSPathMakeRef(Bytes(file_.string()), &ref_, &isDirectory), noErr);
  EXPECT_STREQ(ref_.path, file_.c_str());
  EXPECT_EQ(isDirectory, 0);

  ASSERT_EQ(FSPathMakeRef(Bytes(dir_.string()), &ref_, &isDirectory), noErr);
  EXPECT_STREQ(ref_.path, dir_.c_str());
  EXPECT_EQ(isDirectory, 1);

  EXPECT_EQ(FSPathMakeRef(Bytes(file_.string()), &ref_, nullptr), noErr);
}

TEST_F(FSPathMakeRefTest, ResolvesARelativePathAgainstTheCurrentDirectory) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const OSStatus status = FSPathMakeRef(Bytes("Resource.mid"), &ref_, nullptr);
  // The current directory belongs to the whole process, so it is put back before the assertion,
  // which may return early.
  fs::current_path(previous);
  ASSERT_EQ(status, noErr);
  EXPECT_EQ(fs::path(ref_.path), file_);
}

TEST_F(FSPathMakeRefTest, FailsWithoutTouchingTheReference) {
  ExpectFailure((dir_ / "missing.mid").string(), fnfErr);
  ExpectFailure("", fnfErr);
  ExpectFailure(file_.string() + "/inside", fnfErr);  // a file is not a directory
  // One slash plus as many letters as the buffer has bytes: too long even without its terminator.
  ExpectFailure("/" + std::string(sizeof(FSRef::path), 'a'), paramErr);

  EXPECT_EQ(FSPathMakeRef(nullptr, &ref_, nullptr), paramErr);
  EXPECT_EQ(FSPathMakeRef(Bytes(file_.string()), nullptr, nullptr), paramErr);
}

TEST_F(FSPathMakeRefTest, ReportsPermissionDenied) {
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::remove);
  if (geteuid() != 0) {
    ExpectFailure(file_.string(), permErr);
    return;
  }
  // Root is never denied: ask as an unprivileged user in a child process.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group is dropped first, because after setuid the process may no longer change it.
    const bool denied = setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
                        FSPathMakeRef(Bytes(file_.string()), &ref_, nullptr) == permErr &&
                        std::memcmp(&ref_, &untouched_, sizeof ref_) == 0;
    // _exit keeps the child from running the parent's test cleanup; the exit status carries the
    // result, as the child's own assertions would not reach the parent.
    _exit(denied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
