/*
 * Starts programs for tests and reports how they ended. One way runs a child on a pseudo-terminal,
 * collects what it draws and returns once it is over; the other starts a child writing to a file
 * and leaves the test to signal it or wait for it. Both build the argument and environment arrays
 * with the same helpers and turn the wait status into one number by the same rule. A
 * SignalledChild holds a positive pid_ only until the child has been waited for, so later calls
 * cannot hit an unrelated process that got the same pid.
 */
#include "tests/cli/terminal_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace advfilter_test {

namespace {

// Owns the strings together with the null-terminated pointer array that exec expects. The array is
// valid only while `text` stays unchanged and the object lives.
struct Strings {
  std::vector<std::string> text;
  std::vector<char*> pointers;
  char** Get() {
    // Starting afresh lets Get be called repeatedly, as the SignalledChild constructor does for
    // one spawn.
    pointers.clear();
    for (std::string& s : text) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

// Entries in `env` win over everything: an inherited ADVFILTER_URL is dropped, but one passed in
// `env` reaches the child.
Strings Environment(const std::map<std::string, std::string>& env) {
  static const char* const kDropped[] = {"DEBUG_AdvFilter",          "DEBUG_Open_AdvFilter",
                                         "DEBUG_AdvFilter_Settings", "ADVFILTER_URL",
                                         "ADVFILTER_TENANT",         "VakInstallPath"};
  Strings out;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) ||
        std::find(std::begin(kDropped), std::end(kDropped), name) != std::end(kDropped)) {
      continue;
    }
    out.text.push_back(entry);
  }
  // Inherited entries of the same name were skipped above, so the child does not see a name twice.
  for (const auto& [k, v] : env) out.text.push_back(k + "=" + v);
  return out;
}

// Follows the shell's convention: a child ended by SIGINT, signal 2, gives 130.
int Status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TerminalResult RunOnTerminal(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env,
                             const std::string& signalWhenShown, int signal,
                             unsigned short columns) {
  Strings args{argv, {}};
  Strings environment = Environment(env);
  // Built before the fork because this allocates memory, which the child may not do there.
  char** argp = args.Get();
  char** envp = environment.Get();
  winsize size{};
  size.ws_row = 40;
  size.ws_col = columns;
  int terminal = -1;
  // Between fork and exec only async-signal-safe calls: the test program has threads.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    execve(argp[0], argp, envp);
    // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied
    // from the test program.
    _exit(127);
  }
  TerminalResult result;
  bool sent = false;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{terminal, POLLIN, 0};
    // The short timeout brings the loop back to the deadline check even when the child draws
    // nothing.
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child and its descendants closed the terminal
    result.screen.append(buffer, static_cast<std::size_t>(n));
    // Searching the whole screen finds the text even when two reads split it.
    if (!sent && !signalWhenShown.empty() &&
        result.screen.find(signalWhenShown) != std::string::npos) {
      kill(pid, signal);
      sent = true;
      // Marks how much had been read when the signal went out; output read later follows it.
      result.screen += "<signal>";
    }
  }
  // Closing this side hangs up the terminal, so a child still running at the deadline gets SIGHUP
  // before the wait below, which has no limit.
  close(terminal);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) result.exitCode = Status(status);
  return result;
}

SignalledChild::SignalledChild(const std::vector<std::string>& argv, const std::string& logPath) {
  Strings args{argv, {}};
  Strings environment = Environment({});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The actions run in order, so descriptor 1 is already the log. Sharing one open file keeps the
  // two outputs from overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The child starts with the default action for every signal, whatever the test runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags posix_spawn ignores the signal set and the mask stored above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, args.Get()[0], &actions, &attributes, args.Get(), environment.Get());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("posix_spawn");
  pid_ = pid;
}

SignalledChild::~SignalledChild() {
  // Keeps a test that stops early from leaving the child running.
  if (pid_ > 0) Send(SIGKILL);
}

int SignalledChild::Send(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  // A child that ended before the signal is still unreaped, so this returns its own status.
  const pid_t done = waitpid(pid_, &status, 0);
  pid_ = -1;
  return done > 0 ? Status(status) : -1;
}

// A timeout leaves pid_ set, so the test can still call Send afterwards.
int SignalledChild::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return Status(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace advfilter_test
