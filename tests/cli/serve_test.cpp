// advfilter serve and advfilter generate, run as child processes.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/sample.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace advfilter_test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts advfilter with its standard error going to `errPath`.
pid_t Spawn(std::vector<std::string> args, const std::string& errPath) {
  args.insert(args.begin(), AdvfilterPath());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServeCommand, CreatesTheSampleServesLogsAndStopsOnSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir folder;
    const std::string db = folder.File("sample.db");
    const std::string portFile = folder.File("port");
    const pid_t pid =
        Spawn({"serve", "--db", db, "--port", "0", "--port-file", portFile}, folder.File("err"));
    ASSERT_GT(pid, 0);
    const int port = advfilter_test::WaitForNumberInFile(portFile);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Get(("/resources/FilterBIAPI/Filter/getFilterFromId?filterId=" +
                                 refserver::sample::AllPartsFilterId())
                                    .c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    kill(pid, signal);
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

TEST(ServeCommand, QuietServesWithoutRequestLines) {
  TempDir folder;
  const std::string portFile = folder.File("port");
  const pid_t pid = Spawn({"serve", "--db", folder.File("sample.db"), "--port", "0", "--quiet",
                           "--port-file", portFile},
                          folder.File("err"));
  ASSERT_GT(pid, 0);
  const int port = advfilter_test::WaitForNumberInFile(portFile);
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);
  EXPECT_TRUE(client.Get("/no/such/service"));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_EQ(ReadFile(folder.File("err")).find("/no/such/service"), std::string::npos);
}

TEST(ServeCommand, UnusableDatabaseFailsWithAMessage) {
  TempDir folder;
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
  EXPECT_EQ(again.exitCode, 2);
}

}  // namespace
}  // namespace advfilter_test
