// advfilter serve and advfilter generate, run as child processes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/sample.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_client.h"

// POSIX leaves this declaration to the program. Spawn hands it to posix_spawn, so the child sees
// the same environment as the test.
extern char** environ;

namespace advfilter_test {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts advfilter with its standard error going to `errPath`.
pid_t Spawn(std::vector<std::string> args, const std::string& errPath) {
  // Inserted before the pointers are taken: the path is both the program to run and the child's
  // argv[0].
  args.insert(args.begin(), AdvfilterPath());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until posix_spawn has
  // returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 2 is redirected; the child shares standard input and output with the test.
  // O_TRUNC drops what an earlier child left in the file.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno. Callers check for a pid above
  // 0, so -1 stops the test before it signals or waits for anything.
  return rc == 0 ? pid : -1;
}

// Blocks without a limit until the child ends. A child ended by a signal gives -1, so a 0 after
// kill() shows that the server caught the signal and exited by itself.
int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServeCommand, CreatesTheSampleServesLogsAndStopsOnSignal) {
  // Each round has its own folder, so the database does not exist yet and the server has to create
  // it both times.
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir folder;
    const std::string db = folder.File("sample.db");
    const std::string portFile = folder.File("port");
    // Port 0 lets the system pick a free port; the test learns the number from the port file.
    const pid_t pid =
        Spawn({"serve", "--db", db, "--port", "0", "--port-file", portFile}, folder.File("err"));
    ASSERT_GT(pid, 0);
    const int port = advfilter_test::WaitForNumberInFile(portFile);
    ASSERT_GT(port, 0);
    advfilter_test::TestClient client(port);
    const auto res = client.Get(("/resources/FilterBIAPI/Filter/getFilterFromId?filterId=" +
                                 refserver::sample::AllPartsFilterId())
                                    .c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    kill(pid, signal);
    // The log is read only after the child has ended, when its last lines, "stopped" among them,
    // have been written.
    EXPECT_EQ(WaitFor(pid), 0);
    const std::string err = ReadFile(folder.File("err"));
    EXPECT_NE(err.find("created the sample database"), std::string::npos) << err;
    EXPECT_NE(err.find("listening on http://127.0.0.1:" + std::to_string(port)), std::string::npos)
        << err;
    EXPECT_NE(err.find("GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId="),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("stopped"), std::string::npos) << err;
  }
}

// The exit status, or -2 when the child is still running after `seconds` (it is then killed).
int WaitForExit(pid_t pid, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, which
    // also reaps it.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that no zombie stays behind; its status no longer matters.
  waitpid(pid, nullptr, 0);
  // Differs from -1, which means that a signal from elsewhere ended the child.
  return -2;
}

// Sends `request` on a connection of its own and reads until the server closes it.
std::string Exchange(int port, const std::string& request) {
  // A plain socket sends the bytes exactly as given, malformed requests included.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A server that keeps the connection open without sending ends the read after 10 seconds instead
  // of hanging the test.
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  // MSG_NOSIGNAL turns a connection closed by the server into an error from send; otherwise
  // SIGPIPE could end the whole test program.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // Both 0, when the server closed the connection, and -1, on an error or the timeout, end the
    // loop.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  // Empty when connecting or sending failed or nothing came back, which is why the tests compare
  // the answer with "".
  return answer;
}

// The log line of each request: what the client sent is escaped, and the bytes are those of the
// answer, streamed ones included.
TEST(ServeCommand, TheLogEscapesWhatClientsSentAndCountsStreamedBytes) {
  TempDir folder;
  const std::string portFile = folder.File("port");
  const pid_t pid =
      Spawn({"serve", "--db", folder.File("sample.db"), "--port", "0", "--port-file", portFile},
            folder.File("err"));
  ASSERT_GT(pid, 0);
  const int port = advfilter_test::WaitForNumberInFile(portFile);
  ASSERT_GT(port, 0);
  // The \r has no \n after it, so it belongs to the target and does not end the request line.
  EXPECT_NE(Exchange(port, "GET /a\x1b[31mred\rB HTTP/1.1\r\nConnection: close\r\n\r\n"), "");
  EXPECT_NE(Exchange(port, "GET /b\xff\xfe\x80 HTTP/1.1\r\nConnection: close\r\n\r\n"), "");
  // Requests that are not HTTP: the log shows their method and target, as for any other.
  EXPECT_NE(Exchange(port, "GET /c HTTP/1.1\r\nnot a header\r\n\r\n"), "");
  // A single word without spaces, so the log line below shows it alone, with no target after it.
  EXPECT_NE(Exchange(port, "SSH-2.0-OpenSSH_9.2\r\n\r\n"), "");
  advfilter_test::TestClient client(port);
  const auto resolved = client.Post("/resources/platform/objects/resolve",
                                    R"({"physicalids":[")" + refserver::sample::RootId() + R"("]})",
                                    "application/json");
  ASSERT_TRUE(resolved);
  ASSERT_EQ(resolved->status, 200);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid), 0);
  const std::string err = ReadFile(folder.File("err"));
  // The raw bytes must not occur anywhere in the log, only their escaped forms.
  EXPECT_EQ(err.find_first_of("\x1b\r\xff\xfe\x80"), std::string::npos) << err;
  // The doubled backslash stands for one in the log: the single byte 0x1B appears there as the
  // four characters \x1B.
  EXPECT_NE(err.find("/a\\x1B[31mred\\x0DB"), std::string::npos) << err;
  EXPECT_NE(err.find("GET /b\\xFF\\xFE\\x80 -> 404"), std::string::npos) << err;
  EXPECT_NE(err.find("refserver: GET /c -> 400 ("), std::string::npos) << err;
  EXPECT_NE(err.find("refserver: SSH-2.0-OpenSSH_9.2 -> 400 ("), std::string::npos) << err;
  // The protocol version must not slip into the logged target.
  EXPECT_EQ(err.find("HTTP/1.1 ->"), std::string::npos) << err;
  // The expected count is the size of the body that the client received, so it holds whatever the
  // sample contains.
  EXPECT_NE(err.find("POST /resources/platform/objects/resolve -> 200 (" +
                     std::to_string(resolved->body.size()) + " bytes)"),
            std::string::npos)
      << err;
}

TEST(ServeCommand, ABusyPortAndAPortFileThatCannotBeWrittenSayWhy) {
  TempDir folder;
  const std::string portFile = folder.File("port");
  const pid_t first = Spawn({"serve", "--db", folder.File("sample.db"), "--port", "0", "--quiet",
                             "--port-file", portFile},
                            folder.File("err"));
  ASSERT_GT(first, 0);
  const int port = advfilter_test::WaitForNumberInFile(portFile);
  ASSERT_GT(port, 0);
  // The first server still holds this port, so the second one cannot bind it.
  const ChildResult busy = RunChild({AdvfilterPath(), "serve", "--db", folder.File("sample.db"),
                                     "--port", std::to_string(port), "--quiet"});
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_NE(busy.err.find("cannot listen on 127.0.0.1 port " + std::to_string(port) +
                          ": address already in use"),
            std::string::npos)
      << busy.err;
  kill(first, SIGTERM);
  EXPECT_EQ(WaitFor(first), 0);

  // The first server has ended by now; its database is used again, and only the port file is at
  // fault.
  const pid_t unwritable = Spawn({"serve", "--db", folder.File("sample.db"), "--port", "0",
                                  "--quiet", "--port-file", "/nonexistent/p"},
                                 folder.File("err2"));
  ASSERT_GT(unwritable, 0);
  // WaitFor would block forever on a server that kept running; here that shows as -2 after 10
  // seconds.
  EXPECT_EQ(WaitForExit(unwritable, 10), 2) << "it must not serve on";
  const std::string err = ReadFile(folder.File("err2"));
  EXPECT_NE(err.find("/nonexistent/p: No such file or directory"), std::string::npos) << err;
}

TEST(ServeCommand, QuietServesWithoutRequestLines) {
  TempDir folder;
  const std::string portFile = folder.File("port");
  const pid_t pid = Spawn({"serve", "--db", folder.File("sample.db"), "--port", "0", "--quiet",
                           "--port-file", portFile},
                          folder.File("err"));
  ASSERT_GT(pid, 0);
  const int port = advfilter_test::WaitForNumberInFile(portFile);
  ASSERT_GT(port, 0);
  advfilter_test::TestClient client(port);
  // Any status will do: the request only has to be answered, so that there is something the log
  // could have shown.
  EXPECT_TRUE(client.Get("/no/such/service"));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_EQ(ReadFile(folder.File("err")).find("/no/such/service"), std::string::npos);
}

TEST(ServeCommand, UnusableDatabaseFailsWithAMessage) {
  TempDir folder;
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the child opens it.
  std::ofstream(folder.File("junk.db")) << "this is not a database file, not at all";
  const ChildResult r =
      RunChild({AdvfilterPath(), "serve", "--db", folder.File("junk.db"), "--port", "0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("advfilter serve:"), std::string::npos) << r.err;
}

TEST(GenerateCommand, WritesADatabaseAndNamesItsRootAndFilter) {
  TempDir folder;
  const std::string db = folder.File("gen.db");
  const ChildResult r = RunChild({AdvfilterPath(), "generate", "--db", db, "--objects", "100",
                                  "--fanout", "5", "--depth", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"objects\": 100"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"root\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"filter\""), std::string::npos) << r.out;
  // Never over an existing file.
  const ChildResult again = RunChild({AdvfilterPath(), "generate", "--db", db});
  // The database of the first run is still in the folder. The refusal exits with 2, like the
  // unwritable port file above, not with 1.
  EXPECT_EQ(again.exitCode, 2);
}

}  // namespace
}  // namespace advfilter_test
