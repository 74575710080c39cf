// Where the window's drawing would be done in software, GTK's cairo renderer is chosen.
#include "ui/desktop/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using quillplay::ui::desktop::HasGraphicsProcessor;
namespace fs = std::filesystem;

// Each case builds a folder of plain files standing in for device nodes. The second argument names
// a path that does not exist, so the folder alone decides the answer.
TEST(Renderer, AGraphicsProcessorIsARenderNodeThisUserMayOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> nodes;  // made in the folder
    // Applies to all of the case's nodes. With 0000 the open that creates the file still succeeds,
    // since the mode only governs later opens.
    mode_t mode;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no folder's entries", {}, 0600, false},
      {"a display card only (no render node)", {"card0"}, 0600, false},
      {"a render node", {"card0", "renderD128"}, 0600, true},
      {"a render node this user may not open", {"renderD128"}, 0000, false},
  };
  for (const Case& c : cases) {
    const fs::path folder =
        fs::temp_directory_path() / ("renderer-test-" + std::to_string(getpid()));
    // A failed assertion returns early and can leave the folder behind, so it is cleared before
    // use.
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const std::string& node : c.nodes) {
      const int fd = ::open((folder / node).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, c.mode);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    // root may open anything: the case of a node it may not open means nothing then.
    if (c.mode == 0000 && ::geteuid() == 0) {
      // The continue skips the removal at the end of the loop.
      fs::remove_all(folder);
      continue;
    }
    EXPECT_EQ(HasGraphicsProcessor(folder.string(), "/nonexistent"), c.expected) << c.what;
    // A folder that is not there gives false, not an error.
    EXPECT_EQ(HasGraphicsProcessor((folder / "missing").string(), "/nonexistent"), false);
    fs::remove_all(folder);
  }
}

// The reverse of the test above: the folder is missing, so the device file alone must be enough.
TEST(Renderer, TheNvidiaDriversDeviceIsOne) {
  const fs::path device = fs::temp_directory_path() / ("nvidiactl-" + std::to_string(getpid()));
  const int fd = ::open(device.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(HasGraphicsProcessor("/nonexistent", device.string()));
  fs::remove(device);
}

}  // namespace
