// The command line read for people: typos named with the nearest known name, help for a command,
// errors with their reason, one set of rules for the filter commands, and JSON inputs read as
// the module reads JSON. advfilter runs as a child process against the loopback fixture server.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

// Serves the routes of the filter commands and keeps a valid specification on disk, so that a run
// which fails does so because of the argument under test.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::ServeFilterServices(server);
    server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
    server.Answer("POST", "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots",
                  Reply{200, R"({"success":[{"R1":[{"filterId":"F1"}]}]})"});
    spec = Write("spec.json", fixtures::ok_single_spec);
  }
  // The input comes before the environment, so a test that sets just a variable has to pass ""
  // first.
  ChildResult Run(std::vector<std::string> args, const std::string& input = "",
                  std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), AdvfilterPath());
    return RunChild(args, env,
                    {"DEBUG_AdvFilter", "DEBUG_Open_AdvFilter", "VakInstallPath", "ADVFILTER_URL",
                     "ADVFILTER_TENANT"},
                    input);
  }
  // Writing the same name again replaces the file. The stream is closed before the path is
  // returned, so a child process finds the complete text.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder.File(name);
    std::ofstream(path) << text;
    return path;
  }

  FixtureServer server;
  TempDir folder;
  std::string spec;
};

TEST_F(CommandLineTest, AMistypedNameIsNamedWithTheNearestKnownOne) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases{
      {{"exeucte", "--filter-id", "X"},
       "advfilter: unknown command 'exeucte'; did you mean 'execute'?\n"},
      {{"fitlers", "--root", "R"},
       "advfilter: unknown command 'fitlers'; did you mean 'filters'?\n"},
      {{"execute", "--fitler-id", "X"},
       "advfilter: unknown option '--fitler-id' for execute; did you mean '--filter-id'?\n"},
      {{"execute", "--filter-id=X", "--pahts"},
       "advfilter: unknown option '--pahts' for execute; did you mean '--paths'?\n"},
      // Global options are known after the command too.
      {{"filters", "--root", "R", "--formta", "csv"},
       "advfilter: unknown option '--formta' for filters; did you mean '--format'?\n"},
      {{"--ulr", "http://x", "filters", "--root", "R"},
       "advfilter: unknown option '--ulr'; did you mean '--url'?\n"},
      // Nothing near: the commands are listed.
      {{"zzzzzzzz"},
       "advfilter: unknown command 'zzzzzzzz' (the commands: filters, execute, infos, "
       "precondition, probe, serve, generate, open, left-out, demo, compare, help)\n"},
      {{"help", "exeucte"}, "advfilter: unknown command 'exeucte'; did you mean 'execute'?\n"},
      // The version flag of many programs.
      {{"-v"}, "advfilter: unknown option '-v'; did you mean '--version'?\n"},
      {{"execute", "-v"},
       "advfilter: unknown option '-v' for execute; did you mean '--version'?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ChildResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CommandLineTest, HelpForACommandIsItsHelp) {
  for (const char* command : {"execute", "open", "filters", "probe", "generate"}) {
    const ChildResult help = Run({"help", command});
    // Comparing the two forms keeps them alike without fixing the wording. The separate look for
    // the usage line is needed because two empty texts would be equal too.
    const ChildResult flag = Run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command << help.err;
    EXPECT_EQ(help.out, flag.out) << command;
    EXPECT_NE(help.out.find(std::string("Usage: advfilter ") + command), std::string::npos)
        << help.out;
  }
  const ChildResult program = Run({"help"});
  EXPECT_EQ(program.exitCode, 0);
  EXPECT_EQ(program.out, Run({"--help"}).out);
}

// Each command's help says which of the global options it takes, or that it takes none.
TEST_F(CommandLineTest, EachHelpNamesTheGlobalOptionsItTakes) {
  const std::vector<std::string> all{"--url URL", "-o FILE", "--format FORMAT", "--depth N",
                                     "--max-nodes N"};
  const struct {
    const char* command;
    std::vector<std::string> named;
  } cases[] = {
      {"execute", all},
      {"open", all},
      {"filters", all},
      {"infos", all},
      {"left-out", all},
      {"compare", all},
      {"precondition",
       {"-o FILE", "--format json or compact", "--url URL", "not --depth nor --max-nodes"}},
      {"probe",
       {"-o FILE", "--format json or compact", "(no --url)", "neither --depth nor --max-nodes"}},
      {"demo", {"-o FILE", "(no --url)", "(no --format, --depth,\n--max-nodes)"}},
      {"serve", {"none of the global options (--url, --format, -o, --depth, --max-nodes)"}},
      {"generate", {"none of the global options (--url, --format, -o, --depth, --max-nodes)"}},
      {"help", {"none of the global options (--url, --format, -o, --depth, --max-nodes)"}},
  };
  for (const auto& c : cases) {
    const ChildResult help = Run({c.command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << c.command;
    // What comes after the command's own options, before its example.
    const std::size_t from = help.out.find("\n\n", help.out.find("Options:"));
    const std::string footer = help.out.substr(from, help.out.find("Example:") - from);
    EXPECT_NE(footer.find("lobal options"), std::string::npos) << c.command << "\n" << help.out;
    for (const std::string& named : c.named) {
      EXPECT_NE(footer.find(named), std::string::npos) << c.command << ": " << named << footer;
    }
  }
  // The program's help gives the exit statuses and the environment a section each, as the man
  // page does.
  const std::string program = Run({"--help"}).out;
  for (const char* section : {"\nExit status:\n  0  ", "\nEnvironment:\n  ADVFILTER_URL  "}) {
    EXPECT_NE(program.find(section), std::string::npos) << section << "\n" << program;
  }
}

// A file that the command line names and that cannot be read, or an input past its bound, is
// told by a document too ("rc" null, the line as "cause"); the other refusals write nothing.
void ExpectRefusalDocument(const std::string& out, const std::string& line) {
  const bool document =
      line.starts_with("cannot read ") || line.find(": longer than ") != std::string::npos;
  if (!document) {
    EXPECT_EQ(out, "");
    return;
  }
  boost::system::error_code ec;
  const boost::json::value doc = boost::json::parse(out, ec);
  ASSERT_FALSE(ec) << out;
  EXPECT_TRUE(doc.at("rc").is_null());
  EXPECT_EQ(doc.at("cause"), boost::json::value(line));
}

TEST_F(CommandLineTest, ErrorsCarryTheirReason) {
  const std::string calls = Write("one.jsonl", R"({"op":"usage","app":"A","texts":[],"number":1})"
                                               "\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases{
      {{"execute", "--spec", "/nonexistent.json"},
       "cannot read /nonexistent.json: No such file or directory"},
      {{"execute", "--spec", folder.File("")},
       "cannot read " + folder.File("") + ": it is a folder, not a file"},
      {{"execute", "--filter-id", "F1", "--pfs", folder.File("")},
       "cannot read " + folder.File("") + ": it is a folder, not a file"},
      {{"-o", "/dev/full", "execute", "--filter-id", "F1"},
       "cannot write /dev/full: No space left on device"},
      {{"-o", folder.File(""), "execute", "--filter-id", "F1"},
       "cannot write " + folder.File("") + ": it is a folder"},
      {{"--timeout-ms", "abc", "filters", "--root", "R1"},
       "--timeout-ms: 'abc' is not a whole number (1 to 2147483647)"},
      {{"--timeout-ms", "0", "filters", "--root", "R1"},
       "--timeout-ms: 0 is out of range (1 to 2147483647)"},
      {{"generate", "--db", folder.File("g.sqlite"), "--objects", "0"},
       "--objects: 0 is out of range (1 to 1000000000)"},
      {{"generate", "--db", folder.File("g.sqlite"), "--reuse", "2"},
       "--reuse: '2' is not a share from 0 to 1"},
      {{"precondition", "--filter-id", "F1", "--vdrp", ""},
       "--vdrp: '' is not a whole number (-2147483648 to 2147483647)"},
      {{"probe", folder.File("")},
       "cannot read " + folder.File("") + ": it is a folder, not a file"},
      {{"--usage-log", "/dev/full", "probe", calls},
       "cannot write the usage log /dev/full: No space left on device"},
      // A mistyped format is named with the nearest, a missing option with its command.
      {{"--format", "tre", "filters", "--root", "R1"},
       "--format: 'tre' is not a format (json, compact, jsonl, tree, csv, count, dot, html or "
       "digest); "
       "did you mean 'tree'?"},
      {{"filters"}, "filters: --root is required (advfilter filters --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args{"--url", server.Url()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "advfilter: " + c.line + "\n");
    ExpectRefusalDocument(r.out, c.line);
  }
}

// An input is read within a bound: an endless one (a device) ends at the bound, a larger file
// before a byte is read, with exit status 2 and the bound named; one at the bound is read.
TEST_F(CommandLineTest, InputsAreReadWithinABound) {
  const std::string atBound = folder.File("at-bound.json");
  const std::string pastBound = folder.File("past-bound.json");
  std::filesystem::resize_file(Write("at-bound.json", ""), std::uintmax_t{256} << 20);
  std::filesystem::resize_file(Write("past-bound.json", ""), (std::uintmax_t{256} << 20) + 1);
  const std::string longLine =
      Write("long-line.jsonl", R"({"op":"end","step":"s"})"
                               "\n" +
                                   std::string((std::size_t{4} << 20) + 1, 'x') + "\n");
  const std::string lineAtBound =
      Write("line-at-bound.jsonl", std::string(std::size_t{4} << 20, 'x') + "\n");
  const std::string tooLarge = ": it holds more than 256 MiB, the most an input may hold";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases{
      {{"execute", "--spec", "/dev/zero"}, "cannot read /dev/zero" + tooLarge},
      {{"execute", "--spec", "/dev/urandom"}, "cannot read /dev/urandom" + tooLarge},
      {{"open", "--spec", pastBound}, "cannot read " + pastBound + tooLarge},
      {{"execute", "--filter-id", "F1", "--options", "@/dev/zero"},
       "cannot read /dev/zero" + tooLarge},
      {{"execute", "--filter-id", "F1", "--pfs", "/dev/zero"}, "cannot read /dev/zero" + tooLarge},
      {{"probe", "/dev/zero"}, "probe line 1: longer than 4 MiB, the most a line may hold"},
      {{"probe", longLine}, "probe line 2: longer than 4 MiB, the most a line may hold"},
      // At the bound the text is read, and judged as JSON.
      {{"execute", "--spec", atBound}, atBound + " is not JSON: syntax error at offset 0"},
      {{"probe", lineAtBound}, "probe line 1 is not JSON: syntax error at offset 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args{"--url", server.Url()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "advfilter: " + c.line + "\n");
    ExpectRefusalDocument(r.out, c.line);
  }
  // Standard input is bounded the same way.
  for (const char* command : {"execute --spec -", "probe"}) {
    SCOPED_TRACE(command);
    const ChildResult r = RunChild(
        {"/bin/sh", "-c", "exec \"$0\" --url " + server.Url() + " " + command + " < /dev/zero",
         AdvfilterPath()},
        {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              std::string("advfilter: ") +
                  (command[0] == 'p' ? "probe line 1: longer than 4 MiB, the most a line may hold\n"
                                     : "cannot read the standard input" + tooLarge + "\n"));
  }
  EXPECT_TRUE(server.Requests().empty());
}

// execute and open take a filter by the same options and the same rules.
TEST_F(CommandLineTest, TheFilterCommandsShareTheirRules) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, "COMMAND: give either --spec FILE or --filter-id ID (or --filter NAME --root ID)"},
      {{"--spec", spec, "--filter-id", "F1"},
       "COMMAND: --spec FILE and --filter-id ID: give one, not both"},
      {{"--spec", spec, "--filter", "All parts", "--root", "R1"},
       "COMMAND: --spec FILE and --filter NAME: give one, not both"},
      {{"--spec", spec, "--root", "R1"}, "COMMAND: --root ID goes with --filter NAME"},
      {{"--spec", spec, "--first-root"},
       "COMMAND: --first-root and --vdrp go with --filter-id or --filter"},
      {{"--spec", spec, "--vdrp"},
       "COMMAND: --first-root and --vdrp go with --filter-id or --filter"},
      {{"--filter-id", "F1", "--first-root", "--vdrp"},
       "COMMAND: --first-root and --vdrp exclude each other"},
      {{"--filter-id", "F1", "--options", "[1]"}, "--options is not a JSON object"},
      {{"--filter-id", "F1", "--usage"}, "--usage: 1 required USAGE missing"},
  };
  for (const std::string command : {"execute", "open"}) {
    for (const auto& [args, message] : cases) {
      std::vector<std::string> line{"--url", server.Url(), command};
      line.insert(line.end(), args.begin(), args.end());
      std::string expected = message;
      if (expected.compare(0, 7, "COMMAND") == 0) expected.replace(0, 7, command);
      const ChildResult r = Run(line);
      EXPECT_EQ(r.exitCode, 2) << command << " " << message;
      EXPECT_EQ(r.err, "advfilter: " + expected + "\n");
    }
    // The same names for the values in the help.
    const std::string help = Run({command, "--help"}).out;
    for (const char* option :
         {"--spec FILE", "--filter-id ID", "--filter NAME", "--root ID", "--options JSON",
          "--usage USAGE", "--pfs FILE", "--graph-object UQL", "--graph-relation UQL"}) {
      EXPECT_NE(help.find(option), std::string::npos) << command << ": " << option << "\n" << help;
    }
  }
  // A saved filter by identifier or by name, the same rules wherever a command takes one.
  const std::vector<std::pair<std::vector<std::string>, std::string>> choices{
      {{"--filter", "All parts"}, "COMMAND: --filter NAME needs --root ID"},
      {{"--filter-id", "F1", "--root", "R1"}, "COMMAND: --root ID goes with --filter NAME"},
      {{"--filter-id", "F1", "--filter", "All parts", "--root", "R1"},
       "COMMAND: --filter-id ID and --filter NAME: give one, not both"},
  };
  for (const std::string command : {"execute", "open", "infos", "precondition", "left-out"}) {
    for (const auto& [args, message] : choices) {
      std::vector<std::string> line{"--url", server.Url(), command};
      if (command == "left-out") line.insert(line.end(), {"--db", spec});
      line.insert(line.end(), args.begin(), args.end());
      std::string expected = message;
      expected.replace(0, 7, command);
      const ChildResult r = Run(line);
      EXPECT_EQ(r.exitCode, 2) << command << " " << message;
      EXPECT_EQ(r.err, "advfilter: " + expected + "\n");
    }
  }
  // An option of the same name takes the same kind of value in every command.
  for (const char* command :
       {"filters", "infos", "precondition", "left-out", "demo", "generate", "serve"}) {
    const std::string help = Run({command, "--help"}).out;
    for (const char* option : {"--filter-id ", "--root ", "--spec ", "--db "}) {
      const std::size_t at = help.find(option);
      if (at == std::string::npos) continue;
      const std::string value = help.substr(at + std::strlen(option), 4);
      EXPECT_TRUE(value == "ID  " || value == "ID R" || value == "FILE")
          << command << " " << option << value;
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

// A JSON value nested `levels` deep in a member "deep".
std::string Nested(int levels) {
  // Nested(2) gives [[1]], and Nested(0) gives the bare 1.
  std::string text;
  for (int i = 0; i < levels; ++i) text += "[";
  text += "1";
  for (int i = 0; i < levels; ++i) text += "]";
  return text;
}

// What the CLI reads is read by the module's reader, with its limits: what a server could send,
// the CLI takes; a number no double holds is refused where it stands.
TEST_F(CommandLineTest, JsonInputsAreReadAsTheModuleReadsJson) {
  // A depth of 42 is beyond the 32 levels that Boost.JSON accepts by default, so a reader with
  // default options would refuse this text. The same file serves as --spec and as --pfs.
  const std::string deep = R"({"filter":{"condition":"kept","deep":)" + Nested(42) +
                           R"(},"referencedObject":{"identifier":"R","type":"VPMReference"}})";
  const std::string deepFile = Write("deep.json", deep);
  const std::string deepOptions = R"({"deep":)" + Nested(42) + "}";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    // False for the rows that put the nested value into the options, where the specification sent
    // does not contain it.
    bool specSent = true;  // the specification read goes out to the filter service
  };
  for (const Case& c : std::vector<Case>{
           {{"execute", "--spec", deepFile}, ""},
           {{"execute", "--spec", "-"}, deep},
           {{"execute", "--filter-id", "F1", "--pfs", deepFile}, ""},
           {{"open", "--filter-id", "F1", "--options", deepOptions}, "", false},
           {{"execute", "--filter-id", "F1", "--options", "@" + Write("o.json", deepOptions)},
            "",
            false}}) {
    SCOPED_TRACE(c.args.back());
    server.ClearRequests();
    std::vector<std::string> args{"--url", server.Url(), "--format", "count"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = Run(args, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An ASSERT, because the code below takes the first request and needs one to be there.
    ASSERT_FALSE(server.Requests(fixtures::kForExpand).empty());
    if (c.specSent) {
      // The specification went out as it was read.
      const boost::json::value sent =
          boost::json::parse(server.Requests(fixtures::kForExpand).at(0).body, {},
                             boost::json::parse_options{.max_depth = 64});
      // Finding the complete run of brackets shows that no level was lost on the way. The parse
      // above raises its own limit to 64, since the body nests a little deeper than 42.
      EXPECT_NE(boost::json::serialize(sent).find(Nested(42)), std::string::npos) << sent;
    }
  }

  // The largest double is about 1.8e308, so 1e400 has no finite value. Reading it as infinity or
  // dropping it would change the specification unnoticed, hence the refusal.
  const std::string huge = R"({"filter":{"condition":"kept","n":[1,1e400]}})";
  const std::string hugeFile = Write("huge.json", huge);
  for (const Case& c :
       std::vector<Case>{{{"execute", "--spec", hugeFile}, ""},
                         {{"execute", "--spec", "-"}, huge},
                         {{"execute", "--filter-id", "F1", "--pfs", hugeFile}, ""},
                         {{"execute", "--filter-id", "F1", "--options", R"({"n":-1e400})"}, ""}}) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args{"--url", server.Url()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = Run(args, c.input);
    EXPECT_EQ(r.exitCode, 2);
    // Just the common part is looked for, because the name of the source in front of it and the
    // offset behind it differ between a file, standard input and an option.
    EXPECT_NE(r.err.find("is not JSON: a number beyond the range of a double at offset "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const ChildResult offset = Run({"--url", server.Url(), "execute", "--spec", hugeFile});
  // The offset counts from 0 and points at the first character of the number: the bracket of "n"
  // is at 34, the 1 at 35, the comma at 36 and 1e400 begins at 37.
  EXPECT_EQ(offset.err, "advfilter: " + hugeFile +
                            " is not JSON: a number beyond the range of a double at offset 37\n");
}

// The open operations print their failure line without a line end; the host's own line starts
// a line all the same, and the module's text stays as it is.
TEST_F(CommandLineTest, TheHostsLineStartsALineOfItsOwn) {
  // Replaces the answer from SetUp for this route, so the run gets past the specification and
  // fails at the expand.
  server.Answer("POST", fixtures::kExpand, Reply{500, R"({"error":"walk failed"})"});
  const ChildResult r = Run({"--url", server.Url(), "open", "--filter-id", "F1"}, "",
                            {{"DEBUG_Open_AdvFilter", "1"}});
  EXPECT_EQ(r.exitCode, 1);
  // The line break between the two texts is the point of this check: the module's line ends
  // without one, so the program has to add it before its own message.
  EXPECT_NE(r.err.find(" ==> _OpenFilter / Filtered Expand Failed\nadvfilter: the server answered "
                       "500: walk failed"),
            std::string::npos)
      << r.err;
  // Looks at each occurrence, not just the first. Position 0 is tested before the preceding
  // character is read, because there is none in that case.
  for (std::size_t at = r.err.find("advfilter:"); at != std::string::npos;
       at = r.err.find("advfilter:", at + 1)) {
    EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
  }
}

}  // namespace
}  // namespace advfilter_test
