// The tests never draw on a terminal they are run from: the terminal front-end is tested through
// pseudo-terminals of its own.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("TERM", "dumb", 1);  // NOLINT(concurrency-mt-unsafe): before any thread
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
