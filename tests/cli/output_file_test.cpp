// -o FILE replaced whole or not at all: a run stopped by a signal or failing to write leaves FILE
// as it was and nothing beside it. advfilter runs as a child process against the loopback fixture
// server, which holds the expand answer back while the test stops the child.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/terminal_child.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Entries(const TempDir& folder, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.File(name))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::ServeFilterServices(server);
    server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
    std::filesystem::create_directory(folder.File("out"));
    file = folder.File("out/result.json");
    std::ofstream(file) << "the document of an earlier run\n";
    chmod(file.c_str(), 0640);
  }
  std::vector<std::string> Execute(const std::string& output) {
    return {AdvfilterPath(), "--url", server.Url(), "-o", output, "execute", "--filter-id", "F1"};
  }

  FixtureServer server;
  TempDir folder;
  std::string file;
};

TEST_F(OutputFileTest, ASignalLeavesTheFileAsItWas) {
  Reply held{200, fixtures::ok_results};
  held.delayMs = 2000;
  server.Answer("POST", fixtures::kExpand, held);
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(signal);
    server.ClearRequests();
    SignalledChild child(Execute(file), folder.File("log"));
    // Once the expand is asked, the document is on its way.
    for (int i = 0; i < 500 && server.Requests(fixtures::kExpand).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(server.Requests(fixtures::kExpand).empty()) << Read(folder.File("log"));
    EXPECT_EQ(Entries(folder, "out").size(), 2u);  // the file and the new one beside it
    EXPECT_EQ(child.Send(signal), 128 + signal);
    EXPECT_EQ(Read(file), "the document of an earlier run\n");
    EXPECT_EQ(Entries(folder, "out"), std::vector<std::string>{"result.json"});
  }
}

TEST_F(OutputFileTest, ACompleteRunReplacesTheFileWhole) {
  const ChildResult r = RunChild(Execute(file), {}, {"DEBUG_AdvFilter"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(Read(file).find("\"rc\": 0"), std::string::npos) << Read(file);
  EXPECT_EQ(Entries(folder, "out"), std::vector<std::string>{"result.json"});
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // it keeps its mode

  // "-" is the standard output, not a file of that name.
  const std::string cwd = std::filesystem::current_path().string();
  const ChildResult dash = RunChild(Execute("-"), {}, {"DEBUG_AdvFilter"});
  EXPECT_EQ(dash.exitCode, 0) << dash.err;
  EXPECT_NE(dash.out.find("\"rc\": 0"), std::string::npos) << dash.out;
  EXPECT_FALSE(std::filesystem::exists(cwd + "/-"));
}

TEST_F(OutputFileTest, AFailedWriteLeavesTheFileAsItWas) {
  // At most 512 bytes a file: the document does not fit.
  std::vector<std::string> args{"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh"};
  for (const std::string& a : Execute(file)) args.push_back(a);
  const ChildResult r = RunChild(args, {}, {"DEBUG_AdvFilter"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "advfilter: cannot write " + file + ": File too large\n");
  EXPECT_EQ(Read(file), "the document of an earlier run\n");
  EXPECT_EQ(Entries(folder, "out"), std::vector<std::string>{"result.json"});
}

// Through a symbolic link (relative, absolute, a chain, one whose target is not there yet) the
// document replaces the link's target, beside the target; the link stays a link.
TEST_F(OutputFileTest, ASymbolicLinkIsWrittenThrough) {
  std::filesystem::create_directory(folder.File("data"));
  const std::string target = folder.File("data/result.json");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
    bool targetExists;
  };
  const Case cases[] = {
      {"relative", {{"out/link.json", "../data/result.json"}}, true},
      {"absolute", {{"out/link.json", target}}, true},
      {"chain", {{"out/link.json", "second.json"}, {"out/second.json", target}}, true},
      {"dangling", {{"out/link.json", "../data/result.json"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    if (c.targetExists) {
      std::ofstream(target) << "the document of an earlier run\n";
      chmod(target.c_str(), 0640);
    }
    for (const auto& [link, to] : c.links) {
      std::filesystem::remove(folder.File(link));
      std::filesystem::create_symlink(to, folder.File(link));
    }
    const ChildResult r = RunChild(Execute(folder.File("out/link.json")), {}, {"DEBUG_AdvFilter"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("out/link.json")));
    EXPECT_NE(Read(target).find("\"rc\": 0"), std::string::npos) << Read(target);
    EXPECT_EQ(Entries(folder, "data"), std::vector<std::string>{"result.json"});
    struct stat info {};
    ASSERT_EQ(lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    if (c.targetExists) {
      EXPECT_EQ(info.st_mode & 0777, 0640u);
    }
    for (const auto& link : c.links) std::filesystem::remove(folder.File(link.first));
  }
}

// A file that may not be written is refused before any request, as a shell's '>' refuses it,
// whoever runs the command; written through a link, the same.
TEST_F(OutputFileTest, AReadOnlyFileIsRefused) {
  chmod(file.c_str(), 0444);
  std::filesystem::create_symlink(file, folder.File("link.json"));
  for (const std::string& output : {file, folder.File("link.json")}) {
    SCOPED_TRACE(output);
    const ChildResult r = RunChild(Execute(output), {}, {"DEBUG_AdvFilter"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "advfilter: cannot write " + output + ": it is read-only\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Read(file), "the document of an earlier run\n");
    EXPECT_EQ(Entries(folder, "out"), std::vector<std::string>{"result.json"});
  }
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace advfilter_test
