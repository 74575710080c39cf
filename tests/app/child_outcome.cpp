/*
 * Runs a test body in a child process and gets the fake platform's record back through a temporary
 * file opened before the child starts. The child writes the record from an exit handler, which
 * covers bodies that end the process themselves, and the parent then splits the file into a
 * ChildOutcome.
 */
#include "tests/app/child_outcome.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "support/child_process.h"
#include "tests/app/fake_platform.h"

namespace {

std::FILE* callsFile = nullptr;
bool bodyReturned = false;

// At the child's exit, however it comes: the first line says whether the body returned.
void WriteCalls() {
  static_cast<void>(std::fprintf(callsFile, "%s\n", bodyReturned ? "returned" : "exited"));
  for (const std::string& call : fake::Calls()) {
    static_cast<void>(std::fprintf(callsFile, "%s\n", call.c_str()));
  }
  static_cast<void>(std::fflush(callsFile));
}

std::vector<std::string> ReadLines(std::FILE* file) {
  std::rewind(file);
  std::vector<std::string> lines;
  std::string line;
  // c is an int so that EOF stays distinct from a byte of 0xFF.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  static_cast<void>(std::fclose(file));
  return lines;
}

}  // namespace

ChildOutcome RunInChild(const std::function<void()>& setUp, const std::function<void()>& body) {
  std::FILE* calls = std::tmpfile();
  if (calls == nullptr) {
    std::perror("tmpfile");
    std::abort();
  }
  // Text still buffered here would be copied into the child and could be written twice.
  std::cout.flush();
  const quillplay::test_support::ChildRun run = quillplay::test_support::RunInChild(
      [&] {
        callsFile = calls;
        fake::Reset();
        setUp();
        static_cast<void>(std::atexit(WriteCalls));
        body();
        // Not reached when body calls exit, so WriteCalls then writes "exited" as the first line.
        bodyReturned = true;
        return 0;
      },
      {.captureOutput = true});

  ChildOutcome outcome;
  outcome.exited = run.exitStatus.has_value();
  outcome.exitStatus = run.exitStatus.value_or(-1);
  outcome.calls = ReadLines(calls);
  // No lines at all means the exit handler did not run, as after a fatal signal; returned then
  // stays false.
  if (!outcome.calls.empty()) {
    outcome.returned = outcome.calls.front() == "returned";
    outcome.calls.erase(outcome.calls.begin());
  }
  outcome.out = run.out;
  return outcome;
}

void EndChild(int status) {
  std::exit(status);  // NOLINT(concurrency-mt-unsafe): the child has one thread
}
