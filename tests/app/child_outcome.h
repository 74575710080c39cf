// Runs a piece of the application in a child process (support/child_process.h) with the fake
// platform's record: for the roads that end the process, and for behaviour that depends on state
// the application keeps for the whole process (cached views, the last progress value), which
// every child starts afresh.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildOutcome {
  bool returned = false;  // the body returned instead of ending the process
  bool exited = false;    // ended through exit (or returned); false when killed by a signal
  int exitStatus = -1;    // the exit status when exited
  std::vector<std::string> calls;  // the fake platform's record at the end
  std::string out;                 // what was written to standard output
};

// Runs body in a forked child whose fake platform has been reset and then set up by setUp. Assert
// on the outcome in the parent: failed expectations inside the child are not reported.
ChildOutcome RunInChild(const std::function<void()>& setUp, const std::function<void()>& body);

// Ends the child as the application would, through exit, so that the record is written.
[[noreturn]] void EndChild(int status);
