// Runs a program as a child process, for behaviour that is fixed once per process.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace advfilter_test {

struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `argv` with the current environment, minus the variables named in `unset`, plus `env`;
// `input` is written to its standard input. The child gets ADVFILTER_TEST_CHILD=1, so that a
// test program run this way keeps exactly that environment.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {},
                     const std::vector<std::string>& unset = {}, const std::string& input = "");

// A long-running child (a server): started with the current environment, its standard input
// empty and its standard output and error going to `logPath` (or nowhere when empty); Stop()
// sends SIGTERM and waits for it, and so does the destructor when the test did not.
class StartedChild {
 public:
  explicit StartedChild(const std::vector<std::string>& argv, const std::string& logPath = "");
  ~StartedChild();
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;

  bool Running() const { return pid_ > 0; }
  // The exit status (128 + signal when a signal ended it); -1 when it was not running.
  int Stop();

 private:
  int pid_ = -1;
};

// Waits up to `timeoutMs` for `path` to hold a positive number (a port written by a server that
// is listening); 0 when it does not.
int WaitForNumberInFile(const std::string& path, int timeoutMs = 10000);

// The advfilter program built with the tests.
std::string AdvfilterPath();

}  // namespace advfilter_test
