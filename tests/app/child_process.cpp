/*
 * Forks a child for a test body, with standard output going to one temporary file and the fake
 * platform's record to another. The parent waits for the child to end before it reads either file,
 * then fills the ChildOutcome from the wait status and the two texts.
 */
#include "tests/app/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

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

// Rewinds first because the child's writes moved the file offset that both processes share. It
// also closes the file, so a file can be read once.
std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    text.append(buffer, count);
  }
  static_cast<void>(std::fclose(file));
  return text;
}

}  // namespace

ChildOutcome RunInChild(const std::function<void()>& setUp, const std::function<void()>& body) {
  std::FILE* calls = std::tmpfile();
  std::FILE* out = std::tmpfile();
  if (calls == nullptr || out == nullptr) {
    std::perror("tmpfile");
    std::abort();
  }
  std::cout.flush();
  // Empties the C output streams too, so that the child inherits no pending text to write again.
  static_cast<void>(std::fflush(nullptr));

  const pid_t child = fork();
  if (child == 0) {
    callsFile = calls;
    dup2(fileno(out), STDOUT_FILENO);
    fake::Reset();
    setUp();
    static_cast<void>(std::atexit(WriteCalls));
    body();
    bodyReturned = true;
    // Exiting here runs WriteCalls and keeps the child out of the parent's code below.
    EndChild(0);
  }

  ChildOutcome outcome;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    std::perror("fork/waitpid");
    std::abort();
  }
  outcome.exited = WIFEXITED(status);
  outcome.exitStatus = outcome.exited ? WEXITSTATUS(status) : -1;

  const std::string record = ReadAll(calls);
  std::size_t start = 0;
  // For the lines "returned" and "A()" the newlines are at 8 and 12, giving substr(0, 8) and
  // substr(9, 3).
  for (std::size_t end = record.find('\n'); end != std::string::npos;
       start = end + 1, end = record.find('\n', start)) {
    outcome.calls.push_back(record.substr(start, end - start));
  }
  if (!outcome.calls.empty()) {
    outcome.returned = outcome.calls.front() == "returned";
    outcome.calls.erase(outcome.calls.begin());
  }
  outcome.out = ReadAll(out);
  return outcome;
}

void EndChild(int status) {
  std::exit(status);  // NOLINT(concurrency-mt-unsafe): the child has one thread
}
