// advfilter as people run it: on a pseudo-terminal, or stopped by a signal halfway.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace advfilter_test {

struct TerminalResult {
  int exitCode = -1;   // 128 + the signal when one ended it
  std::string screen;  // every byte written to the terminal, standard output and error alike
};

// Runs `argv` with the current environment plus `env`, minus the debug switches and
// ADVFILTER_URL, its standard input, output and error on a new pseudo-terminal `columns` wide.
// With `signalWhenShown`, `signal` is sent to the child once the screen holds that text.
TerminalResult RunOnTerminal(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env = {},
                             const std::string& signalWhenShown = "", int signal = 0,
                             unsigned short columns = 120);

// A child whose output goes to `logPath`, ended by the test with a signal of its choice.
class SignalledChild {
 public:
  SignalledChild(const std::vector<std::string>& argv, const std::string& logPath);
  ~SignalledChild();
  SignalledChild(const SignalledChild&) = delete;
  SignalledChild& operator=(const SignalledChild&) = delete;

  // Sends `signal` and waits for the end; the exit status, 128 + the signal when one ended it.
  int Send(int signal);
  // Waits up to `timeoutMs` for the child to end by itself; -1 when it has not.
  int Wait(int timeoutMs);

 private:
  int pid_ = -1;
};

}  // namespace advfilter_test
