// What the installed package gives a newcomer, run against advfilter serve in a child process on
// the sample: the example consumer (ADVFILTER_EXAMPLE) prints the filter's result, and a failure
// with its errors' catalogue texts; the embedding guide (ADVFILTER_GUIDE), its CMake block and its
// C++ blocks taken as they stand, builds against the package and runs; the man page and the bash
// completion are installed. ADVFILTER_PREFIX is the installed package, ADVFILTER_PROGRAM its
// advfilter (the one built with the tests without it); the guide is configured with
// ADVFILTER_CMAKE, ADVFILTER_GENERATOR, ADVFILTER_MAKE_PROGRAM and ADVFILTER_CXX_COMPILER.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "server/sample.h"
#include "tests/examples/text_blocks.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace sample = refserver::sample;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The variables that the module reads once per process, unset for a fresh host.
const std::vector<std::string> kModuleVariables{
    "DEBUG_AdvFilter",    "DEBUG_Open_AdvFilter", "DEBUG_AdvFilter_Settings", "VakInstallPath",
    "ZQ_ONLINE_INSTANCE", "DIFFilteringAtOpen",   "ELEC_LOCATIONPLAN"};

class ExampleConsumerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    const std::string portFile = folder_->File("port");
    const char* installed = std::getenv("ADVFILTER_PROGRAM");
    server_ = new StartedChild(
        {installed ? installed : AdvfilterPath(), "serve", "--db", folder_->File("sample.sqlite"),
         "--port", "0", "--port-file", portFile, "--quiet"},
        folder_->File("serve.log"));
    port_ = WaitForNumberInFile(portFile);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  void SetUp() override {
    ASSERT_NE(std::getenv("ADVFILTER_EXAMPLE"), nullptr) << "ADVFILTER_EXAMPLE is not set";
    ASSERT_GT(port_, 0) << "advfilter serve did not start";
  }

  static ChildResult RunExample(const std::string& filterId, const std::string& options = "") {
    std::vector<std::string> args{std::getenv("ADVFILTER_EXAMPLE"),
                                  "http://127.0.0.1:" + std::to_string(port_), filterId};
    if (!options.empty()) args.push_back(options);
    // The example runs in the environment of a fresh host, whatever the shell running the tests
    // has set for the module.
    return RunChild(args, {}, kModuleVariables);
  }

  static TempDir* folder_;
  static StartedChild* server_;
  static int port_;
};

TempDir* ExampleConsumerTest::folder_ = nullptr;
StartedChild* ExampleConsumerTest::server_ = nullptr;
int ExampleConsumerTest::port_ = 0;

TEST_F(ExampleConsumerTest, PrintsTheRootsAndObjectsOfASavedFilter) {
  const ChildResult r = RunExample(sample::AllPartsFilterId());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find("rc = 0x00000000\nroots: 1\n  " + sample::RootId() + " Assembly \"E-Bike\"\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  " + sample::ObjectId("Fork") + " Part \"Fork\"\n"), std::string::npos)
      << r.out;
  // The module's default exclusions leave the ports out.
  EXPECT_EQ(r.out.find("Frame Ground Port"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nerrors: 0\nexchanges: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/cvservlet/progressiveexpand/v2?output_format=cvjson: 200"),
            std::string::npos)
      << r.out;
}

TEST_F(ExampleConsumerTest, PrintsAFailureWithTheCatalogueTextOfItsError) {
  // A condition outside the server's grammar: the filter service answers 400.
  const std::string options = R"({"pfs": {"filter": {"condition": "name:"},
    "referencedObject": {"identifier": ")" +
                              sample::RootId() + R"("}}})";
  const ChildResult r = RunExample(sample::AllPartsFilterId(), options);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" ==> ExecuteFilter / Retieve Query for Expand failed !\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("rc = 0x80004005\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("errors: 1\n  ExecuteFilterFailed (3): The filter could not be executed "
                       "(failed at step 3).\n"),
            std::string::npos)
      << r.out;
  // The exchange that failed, with the server's reason.
  EXPECT_NE(r.out.find("/resources/FilterBIAPI/Filter/getFilterForExpand: 400 "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("expected a value after 'name:'"), std::string::npos) << r.out;
}

// The guide's CMake block with only the first two lines added, and its C++ blocks in order as
// main.cpp: configured against the installed package with no C++ standard set, built, and run.
TEST_F(ExampleConsumerTest, TheEmbeddingGuideBuildsAndRunsAsWritten) {
  const std::string guide = Env("ADVFILTER_GUIDE");
  ASSERT_FALSE(guide.empty()) << "ADVFILTER_GUIDE is not set";
  std::string cmake;
  std::string cpp;
  int cmakeBlocks = 0;
  for (const FencedBlock& block : FencedBlocks(ReadTextFile(guide))) {
    if (block.language == "cmake") {
      cmake = block.text;
      ++cmakeBlocks;
    }
    if (block.language == "cpp") cpp += (cpp.empty() ? "" : "\n") + block.text;
  }
  ASSERT_EQ(cmakeBlocks, 1) << "the guide should show one CMake block";
  ASSERT_FALSE(cpp.empty());

  TempDir work;
  const std::string source = work.File("my_host");
  std::filesystem::create_directory(source);
  std::ofstream(source + "/CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.25)\nproject(my_host LANGUAGES CXX)\n"
      << cmake;
  std::ofstream(source + "/main.cpp") << cpp;

  const std::string build = work.File("build");
  const ChildResult configured =
      RunChild({Env("ADVFILTER_CMAKE"), "-S", source, "-B", build, "-G", Env("ADVFILTER_GENERATOR"),
                "-DCMAKE_MAKE_PROGRAM=" + Env("ADVFILTER_MAKE_PROGRAM"),
                "-DCMAKE_CXX_COMPILER=" + Env("ADVFILTER_CXX_COMPILER"),
                "-DCMAKE_PREFIX_PATH=" + Env("ADVFILTER_PREFIX")},
               {}, {"CXXFLAGS", "CMAKE_CXX_STANDARD"});
  ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
  const ChildResult built = RunChild({Env("ADVFILTER_CMAKE"), "--build", build});
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err << "\nmain.cpp:\n" << cpp;

  const ChildResult ran = RunChild(
      {build + "/my_host", "http://127.0.0.1:" + std::to_string(port_), sample::AllPartsFilterId()},
      {}, kModuleVariables);
  ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find(sample::ObjectId("Fork") + " Part \"Fork\"\n"), std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("rc = 0x00000000\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("/cvservlet/progressiveexpand/v2?output_format=cvjson: 200"),
            std::string::npos)
      << ran.out;

  // A filter that the server does not know: the failure's result code and exit status.
  const ChildResult failed = RunChild(
      {build + "/my_host", "http://127.0.0.1:" + std::to_string(port_), "0123456789ABCDEF"}, {},
      kModuleVariables);
  EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
  EXPECT_NE(failed.out.find("rc = 0x80004005\n"), std::string::npos) << failed.out;
  // The guide shows what it prints then, and for a server that does not listen, as it is.
  std::vector<std::string> shown;
  for (const FencedBlock& block : FencedBlocks(ReadTextFile(guide))) {
    if (block.info.empty() && block.text.rfind("rc = ", 0) == 0) shown.push_back(block.text);
  }
  ASSERT_EQ(shown.size(), 2u) << "the guide should show the output of two failed runs";
  const std::string port = std::to_string(port_);
  std::string unknown = shown[0];
  unknown.replace(unknown.find("127.0.0.1:8080"), 14, "127.0.0.1:" + port);
  EXPECT_EQ(failed.out, unknown);
  const ChildResult down = RunChild(
      {build + "/my_host", "http://127.0.0.1:1", sample::AllPartsFilterId()}, {}, kModuleVariables);
  EXPECT_EQ(down.exitCode, 1) << down.out << down.err;
  EXPECT_EQ(down.out, shown[1]);
}

// The package holds the public headers and what they include, and no header of the platform's
// or the module's own: every installed header is reached from the public classes, the host's
// header, the roots bag or the message catalogue, and each one it includes is installed.
TEST(InstalledPackage, HoldsThePublicHeadersOnly) {
  const std::string prefix = Env("ADVFILTER_PREFIX");
  ASSERT_FALSE(prefix.empty()) << "ADVFILTER_PREFIX is not set";
  const std::filesystem::path include = std::filesystem::path(prefix) / "include/advfilter";
  std::set<std::string> installed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(include)) {
    if (entry.is_regular_file()) {
      installed.insert(std::filesystem::relative(entry.path(), include).string());
    }
  }
  const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::set<std::string> reached;
  std::vector<std::string> next = {"services/OruNextGenFilterServices.h", "platform/host/host.h",
                                   "platform/session/roots_bag.h",
                                   "platform/session/msg_catalog.h"};
  while (!next.empty()) {
    const std::string header = next.back();
    next.pop_back();
    if (!reached.insert(header).second) continue;
    ASSERT_TRUE(installed.count(header)) << header << " is included but not installed";
    std::istringstream lines(ReadTextFile((include / header).string()));
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_search(line, m, quoted)) next.push_back(m[1]);
    }
  }
  for (const std::string& header : installed) {
    EXPECT_TRUE(reached.count(header)) << header << " is installed but no public header needs it";
  }
  for (const char* internal : {"platform/session/session_state.h",
                               "platform/transport/exchange_log.h", "platform/data/json_int.h"}) {
    EXPECT_FALSE(installed.count(internal)) << internal;
  }
}

// The man page and the bash completion, generated from the help of the built program, are in the
// package; the completion loads in bash and completes commands, options and format names.
TEST(InstalledPackage, CarriesTheManPageAndABashCompletionThatLoads) {
  const std::string prefix = Env("ADVFILTER_PREFIX");
  ASSERT_FALSE(prefix.empty()) << "ADVFILTER_PREFIX is not set";
  const std::string man = prefix + "/share/man/man1/advfilter.1";
  ASSERT_TRUE(std::filesystem::exists(man)) << man;
  const std::string page = ReadTextFile(man);
  EXPECT_EQ(page.rfind(".TH ADVFILTER 1 ", 0), 0u) << page.substr(0, 200);
  for (const char* expected :
       {"advfilter execute", "advfilter serve", "advfilter demo", "\\-\\-filter\\-id",
        "\\-\\-paths", "1DAF59C4C547EEFE45FEF2DD38269722", ".SH EXAMPLES"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }

  const std::string completion = prefix + "/share/bash-completion/completions/advfilter";
  ASSERT_TRUE(std::filesystem::exists(completion)) << completion;
  const ChildResult loaded =
      RunChild({"/bin/bash", "-c", "source '" + completion + "' && complete -p advfilter"});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.out << loaded.err;
  EXPECT_EQ(loaded.err, "");
  const std::size_t function = loaded.out.find("-F ");
  ASSERT_NE(function, std::string::npos) << loaded.out;
  const std::string name =
      loaded.out.substr(function + 3, loaded.out.find(' ', function + 3) - function - 3);

  // What the completion offers for the words typed so far (the last one being completed).
  const auto complete = [&](const std::string& words) {
    const ChildResult r = RunChild(
        {"/bin/bash", "-c",
         "source '" + completion + "'; COMP_WORDS=(" + words +
             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"${COMP_WORDS[*]}\"; " + name +
             " advfilter \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"; "
             "printf '%s\\n' \"${COMPREPLY[@]}\" | sort"});
    EXPECT_EQ(r.exitCode, 0) << words << ": " << r.err;
    return r.out;
  };
  const struct {
    const char* words;
    const char* offered;
  } cases[] = {
      {"advfilter exe", "execute\n"},
      {"advfilter execute --fi", "--filter\n--filter-id\n--first-root\n"},
      {"advfilter --url http://h:1 infos --filter-id X --form s", "single-root\n"},
      {"advfilter execute --paths --format d", "digest\ndot\n"},
      {"advfilter --forma", "--format\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(complete(c.words), c.offered) << c.words;
}

// Where a shell is on this machine, or "" (zsh and fish are not required to build).
std::string ShellPath(const std::string& shell) {
  const ChildResult r = RunChild({"/bin/sh", "-c", "command -v " + shell});
  return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "";
}

// The zsh and fish completions are installed where those shells look for them, name the
// commands and options the program has, and, where the shell is on the machine, load and
// complete commands, options and format names.
TEST(InstalledPackage, CarriesZshAndFishCompletions) {
  const std::string prefix = Env("ADVFILTER_PREFIX");
  ASSERT_FALSE(prefix.empty()) << "ADVFILTER_PREFIX is not set";
  const std::string zsh = prefix + "/share/zsh/site-functions/_advfilter";
  const std::string fish = prefix + "/share/fish/vendor_completions.d/advfilter.fish";
  ASSERT_TRUE(std::filesystem::exists(zsh)) << zsh;
  ASSERT_TRUE(std::filesystem::exists(fish)) << fish;
  EXPECT_EQ(ReadTextFile(zsh).rfind("#compdef advfilter\n", 0), 0u);
  for (const std::string& file : {zsh, fish}) {
    const std::string text = ReadTextFile(file);
    for (const char* expected : {"left-out", "execute", "filter-id", "max-nodes", "single-root"}) {
      EXPECT_NE(text.find(expected), std::string::npos) << file << ": " << expected;
    }
  }

  const struct {
    const char* line;  // the words typed, the last one being completed
    const char* offered;
  } cases[] = {
      {"advfilter exe", "execute\n"},
      {"advfilter execute --fi", "--filter\n--filter-id\n--first-root\n"},
      {"advfilter --url http://h:1 infos --filter-id X --form s", "single-root\n"},
      {"advfilter execute --paths --format d", "digest\ndot\n"},
      {"advfilter left-out --d", "--db\n--depth\n"},
  };
  if (const std::string shell = ShellPath("zsh"); !shell.empty()) {
    // The file run as the completion system runs it (its function, then a call of it), with the
    // system's builtins standing in, each printing what it was given; the words offered are
    // those that begin with the last one typed.
    for (const auto& c : cases) {
      const ChildResult r =
          RunChild({shell, "-fc",
                    "compadd() { [[ $1 == -- ]] && shift; print -l -- \"$@\"; }; "
                    "_describe() { print -l -- ${(P)2%%:*}; }; _files() { print FILES; }; "
                    "words=(${=1}); CURRENT=${#words}; "
                    "source '" +
                        zsh + "' | grep -- \"^${words[CURRENT]}\" | sort -u",
                    "zsh", c.line});
      EXPECT_EQ(r.exitCode, 0) << c.line << ": " << r.err;
      EXPECT_EQ(r.out, c.offered) << "zsh: " << c.line;
    }
  }
  if (const std::string shell = ShellPath("fish"); !shell.empty()) {
    for (const auto& c : cases) {
      const ChildResult r = RunChild(
          {shell, "--no-config", "-c",
           "source '" + fish + "'; complete -C \"$argv[1]\" | string replace -r '\\t.*' '' | sort",
           c.line});
      EXPECT_EQ(r.exitCode, 0) << c.line << ": " << r.err;
      EXPECT_EQ(r.out, c.offered) << "fish: " << c.line;
    }
  }
}

}  // namespace
}  // namespace advfilter_test
