// Every command that the texts show a user runs as written, against advfilter serve on the sample
// over loopback HTTP: the shell blocks of README.md and docs/*.md, and the examples of
// `advfilter --help` and of each command's --help. A block whose info string holds "no-run"
// (installing, building, long benchmarks) is left out.
//
// Each block runs as one bash script (errexit, pipefail) in a fresh folder of its own, where
// `build/cli/advfilter` and `advfilter` on PATH are the program built with the tests, HOME is
// that folder, and ADVFILTER_URL and ADVFILTER_TENANT are unset; it must exit with status 0.
// The examples that talk to a server at 127.0.0.1:8080 (or localhost:8080) get the port of a
// server of the test's in its place. A block that starts `advfilter serve` itself gives it a free
// port and reads it back (--port 0 --port-file FILE), as a user's machine may have 8080 taken;
// what a block leaves running is stopped at its end. The JSON blocks must be JSON.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/examples/text_blocks.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string where;  // "docs/server.md:7", "advfilter execute --help"
  std::vector<ShellCommand> commands;
};

std::string Tail(const std::string& text, std::size_t n = 3000) {
  return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The shell blocks of a Markdown page, `path` relative to the source folder.
std::vector<Example> MarkdownExamples(const std::string& path) {
  std::vector<Example> examples;
  for (const FencedBlock& block :
       FencedBlocks(ReadTextFile(std::string(ADVFILTER_SOURCE_DIR) + "/" + path))) {
    if (block.language != "sh" && block.language != "bash" && block.language != "shell") continue;
    if (block.info.find("no-run") != std::string::npos) continue;
    examples.push_back({path + ":" + std::to_string(block.line), ShellCommands(block.text)});
  }
  return examples;
}

ChildResult Help(const std::vector<std::string>& command) {
  std::vector<std::string> argv{AdvfilterPath()};
  argv.insert(argv.end(), command.begin(), command.end());
  argv.push_back("--help");
  return RunChild(argv);
}

// The indented lines after "Example:" or "Examples:" in a help text.
std::vector<ShellCommand> HelpExampleCommands(const std::string& help) {
  std::vector<ShellCommand> commands;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line == "Example:" || line == "Examples:") {
      inside = true;
    } else if (inside && line.rfind("  ", 0) == 0) {
      commands.push_back({number, line.substr(2)});
    } else {
      inside = false;
    }
  }
  return commands;
}

// The command names listed under "Subcommands:" of the program's help.
std::vector<std::string> CommandNames(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "Subcommands:" || line == "SUBCOMMANDS:" || line == "Commands:") {
      inside = true;
    } else if (inside && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inside && line.empty()) {
      break;
    }
  }
  return names;
}

class DocExamplesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    // The examples' environment, inherited by every command and server below.
    const std::string program = fs::canonical(AdvfilterPath()).string();
    const char* path = std::getenv("PATH");
    setenv("PATH", (fs::path(program).parent_path().string() + ":" + (path ? path : "")).c_str(),
           1);
    unsetenv("ADVFILTER_URL");
    unsetenv("ADVFILTER_TENANT");
    unsetenv("XDG_DATA_HOME");
    const std::string portFile = folder_->Path() + "/port";
    server_ = new StartedChild({program, "serve", "--db", folder_->Path() + "/sample.sqlite",
                                "--port", "0", "--port-file", portFile, "--quiet"},
                               folder_->Path() + "/serve.log");
    port_ = WaitForNumberInFile(portFile);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  void SetUp() override { ASSERT_GT(port_, 0) << "advfilter serve did not start"; }

  // Runs an example as written, in a fresh folder: the commands of a block as one bash script
  // (with errexit and pipefail, so that a failing command ends it), each help example alone. A
  // server that a block starts (`advfilter serve ... &`) must take a free port (--port 0) and
  // say it (--port-file), as the texts show users; the block's other commands talk to the
  // test's server where they name 127.0.0.1:8080. Whatever the block left running is stopped at
  // its end.
  static void Run(const Example& example) {
    const std::string dir = folder_->Path() + "/example-" + std::to_string(++examples_);
    fs::create_directories(dir + "/build/cli");
    fs::create_symlink(fs::canonical(AdvfilterPath()), dir + "/build/cli/advfilter");
    setenv("HOME", dir.c_str(), 1);

    static const std::regex serve(R"((^|[\s/])advfilter\s+serve(\s|$))");
    static const std::regex freePort(R"(--port[ =]0\b)");
    static const std::regex portFile(R"(--port-file[ =]\S+)");
    std::string script;
    for (const ShellCommand& command : example.commands) {
      const std::string where = example.where + " (line " + std::to_string(command.line) + ")";
      const std::string text = WithoutComment(command.text);
      if (std::regex_search(text, serve) &&
          (!std::regex_search(text, freePort) || !std::regex_search(text, portFile))) {
        ADD_FAILURE() << where << ": a server of an example takes a free port and says it "
                      << "(--port 0 --port-file FILE), so that it runs where 8080 is taken: "
                      << command.text;
        return;
      }
      const std::string line =
          Replace(Replace(command.text, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(port_)),
                  "localhost:8080", "localhost:" + std::to_string(port_));
      script += "# " + where + "\n" + line + "\n";
    }
    {
      const std::string& body = script;
      SCOPED_TRACE(example.where + ":\n" + body);
      // The trace names each command as it runs, so that the one that failed is the last.
      const std::string prologue =
          "cd '" + dir +
          "' || exit 2\nset -e -o pipefail\nPS4='+ '\nset -x\n"
          "trap 'jobs -p | xargs -r kill 2>/dev/null || true; wait' EXIT\n";
      const ChildResult r =
          RunChild({"/usr/bin/timeout", "300", "/bin/bash", "-c", prologue + body});
      EXPECT_EQ(r.exitCode, 0) << "standard output:\n"
                               << Tail(r.out) << "\nstandard error:\n"
                               << Tail(r.err);
    }
  }

  // Runs the commands of a help's example one by one in a fresh folder; each failure is reported
  // with its place. A command that runs `advfilter serve` (in the foreground or with `&`) is
  // started on a free port instead of 8080 (--port 0, and --port-file when it has none), the
  // commands after it talk to it, and it must stop cleanly at the end.
  static void RunCommands(const Example& example) {
    const std::string dir = folder_->Path() + "/example-" + std::to_string(++examples_);
    fs::create_directories(dir + "/build/cli");
    fs::create_symlink(fs::canonical(AdvfilterPath()), dir + "/build/cli/advfilter");
    setenv("HOME", dir.c_str(), 1);

    int port = port_;
    std::vector<std::unique_ptr<StartedChild>> servers;
    std::vector<std::string> serverLines;
    std::vector<std::string> serverLogs;
    static const std::regex serve(R"((^|[\s/])advfilter\s+serve(\s|$))");
    static const std::regex port8080(R"(--port[ =]8080\b)");
    static const std::regex anyPort(R"(--port[ =])");
    static const std::regex portFileOption(R"(--port-file[ =](\S+))");
    for (const ShellCommand& command : example.commands) {
      const std::string where = example.where + " (line " + std::to_string(command.line) + ")";
      SCOPED_TRACE(where + ": " + command.text);
      if (std::regex_search(WithoutComment(command.text), serve)) {
        std::string text = WithoutComment(command.text);
        if (!text.empty() && text.back() == '&')
          text = WithoutComment(text.substr(0, text.size() - 1));
        text = std::regex_replace(text, port8080, "--port 0");
        if (!std::regex_search(text, anyPort)) text += " --port 0";
        std::smatch match;
        std::string portFile;
        if (std::regex_search(text, match, portFileOption)) {
          portFile = match[1].str();
        } else {
          portFile = ".serve-port-" + std::to_string(servers.size());
          text += " --port-file " + portFile;
        }
        if (portFile.front() != '/') portFile = dir + "/" + portFile;
        const std::string log = dir + "/serve-" + std::to_string(servers.size()) + ".log";
        servers.push_back(std::make_unique<StartedChild>(
            std::vector<std::string>{"/bin/bash", "-c", "cd '" + dir + "' && exec " + text}, log));
        serverLines.push_back(where + ": " + command.text);
        serverLogs.push_back(log);
        port = WaitForNumberInFile(portFile);
        if (port <= 0) {
          ADD_FAILURE() << "the server did not start:\n" << Tail(ReadTextFile(log));
          return;
        }
        continue;
      }
      const std::string text =
          Replace(Replace(command.text, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(port)),
                  "localhost:8080", "localhost:" + std::to_string(port));
      const ChildResult r = RunChild({"/usr/bin/timeout", "300", "/bin/bash", "-c",
                                      "cd '" + dir + "' && set -o pipefail && " + text});
      EXPECT_EQ(r.exitCode, 0) << "standard output:\n"
                               << Tail(r.out) << "\nstandard error:\n"
                               << Tail(r.err);
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
      EXPECT_EQ(servers[i]->Stop(), 0) << serverLines[i] << " did not stop cleanly:\n"
                                       << Tail(ReadTextFile(serverLogs[i]));
    }
  }

  static TempDir* folder_;
  static StartedChild* server_;
  static int port_;
  static int examples_;
};

TempDir* DocExamplesTest::folder_ = nullptr;
StartedChild* DocExamplesTest::server_ = nullptr;
int DocExamplesTest::port_ = 0;
int DocExamplesTest::examples_ = 0;

// The README shows the everyday jobs on the sample, and each runs.
TEST_F(DocExamplesTest, TheReadmeShellBlocksRun) {
  const std::vector<Example> examples = MarkdownExamples("README.md");
  std::string all;
  for (const Example& example : examples) {
    for (const ShellCommand& c : example.commands) all += c.text + "\n";
  }
  for (const char* job : {" filters ", " infos ", " execute ", " open ", "--format tree",
                          "--format csv", "--format dot", "| dot -T", "| jq", " serve "}) {
    EXPECT_NE(all.find(job), std::string::npos) << "the README shows no command with " << job;
  }
  for (const Example& example : examples) Run(example);
}

TEST_F(DocExamplesTest, TheDocsShellBlocksRun) {
  std::vector<std::string> pages;
  for (const fs::directory_entry& e :
       fs::directory_iterator(std::string(ADVFILTER_SOURCE_DIR) + "/docs")) {
    if (e.path().extension() == ".md") pages.push_back("docs/" + e.path().filename().string());
  }
  std::sort(pages.begin(), pages.end());
  ASSERT_FALSE(pages.empty());
  for (const std::string& page : pages) {
    for (const Example& example : MarkdownExamples(page)) Run(example);
  }
}

// A block that says it is JSON is JSON (one value; jsonl: one a line), unless it says no-run (a
// part of a document).
TEST_F(DocExamplesTest, TheJsonBlocksAreJson) {
  std::vector<std::string> pages{"README.md"};
  for (const fs::directory_entry& e :
       fs::directory_iterator(std::string(ADVFILTER_SOURCE_DIR) + "/docs")) {
    if (e.path().extension() == ".md") pages.push_back("docs/" + e.path().filename().string());
  }
  for (const std::string& page : pages) {
    for (const FencedBlock& block :
         FencedBlocks(ReadTextFile(std::string(ADVFILTER_SOURCE_DIR) + "/" + page))) {
      if (block.info.find("no-run") != std::string::npos) continue;
      std::vector<std::string> values;
      if (block.language == "json") {
        values.push_back(block.text);
      } else if (block.language == "jsonl") {
        std::istringstream in(block.text);
        for (std::string line; std::getline(in, line);) {
          if (!line.empty()) values.push_back(line);
        }
      }
      for (const std::string& text : values) {
        boost::system::error_code ec;
        boost::json::parse(text, ec);
        EXPECT_FALSE(ec) << page << ":" << block.line << ": " << ec.message() << "\n" << text;
      }
    }
  }
}

// `advfilter --help` and every command's --help show an example, and each runs.
TEST_F(DocExamplesTest, TheHelpExamplesRun) {
  const ChildResult main = Help({});
  ASSERT_EQ(main.exitCode, 0) << main.err;
  const std::vector<std::string> commands = CommandNames(main.out);
  ASSERT_FALSE(commands.empty()) << main.out;
  std::vector<Example> examples{{"advfilter --help", HelpExampleCommands(main.out)}};
  for (const std::string& command : commands) {
    const ChildResult help = Help({command});
    ASSERT_EQ(help.exitCode, 0) << command << ": " << help.err;
    examples.push_back({"advfilter " + command + " --help", HelpExampleCommands(help.out)});
  }
  for (const Example& example : examples) {
    EXPECT_FALSE(example.commands.empty()) << example.where << " shows no example";
    RunCommands(example);
  }
}

}  // namespace
}  // namespace advfilter_test
