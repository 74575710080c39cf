#include "ui/signals/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>

#include "platform/ui.h"
#include "support/child_process.h"

namespace {

using quillplay::test_support::ShellStatusOfChild;

bool IsDevNull(int fd) {
  struct stat info = {};
  return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
}

// Started with descriptors 1 and 2 closed, the window system's own descriptors and the files
// opened later must land elsewhere, or diagnostics and the progress line would be written into
// them.
TEST(StandardStreams, ClosedOnesGetDevNullBeforeAnythingIsOpened) {
  EXPECT_EQ(ShellStatusOfChild([] {
              close(STDOUT_FILENO);
              close(STDERR_FILENO);
              GetCurrentEventLoop();  // the window system's first call
              const int later = open("/dev/zero", O_RDONLY);
              return IsDevNull(STDOUT_FILENO) && IsDevNull(STDERR_FILENO) && later > 2 ? 7 : 1;
            }),
            7);
}

TEST(StandardStreams, WritingToAPipeWithoutAReaderFailsInsteadOfKilling) {
  EXPECT_EQ(ShellStatusOfChild([] {
              quillplay::ui::PrepareStandardStreams();
              int ends[2];
              if (pipe(ends) != 0) {
                return 1;
              }
              close(ends[0]);
              return write(ends[1], "x", 1) == -1 && errno == EPIPE ? 7 : 1;
            }),
            7);
}

}  // namespace
