// advfilter as its users run it: a child process against the loopback fixture server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::AdvfilterPath;
using advfilter_test::ChildResult;
using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::RunChild;

constexpr char kFilters[] = "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots";

// Starts the built program as a child process while the test process plays the server, so the
// checks cover what a user sees: exit status, the two output streams and the requests that arrive.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list names F1 and F9 but the resolution below knows F1 alone, so a successful run shows
    // one filter out of two.
    server.Answer("POST", kFilters,
                  Reply{200, R"({"success":[{"R1":[{"filterId":"F1"},{"filterId":"F9"}]}]})"});
    server.ServeResolution({{"F1", {"OruAdvFilter", "Main filter"}}});
  }
  // Puts the program's path in front of the arguments. The names listed are variables that could
  // change a run from the shell in which the tests are started; a test that wants one of them set
  // passes it in `env`.
  ChildResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), AdvfilterPath());
    return RunChild(args, env,
                    {"DEBUG_AdvFilter", "DEBUG_Open_AdvFilter", "VakInstallPath", "ADVFILTER_URL",
                     "ADVFILTER_TENANT"});
  }
  // The result document: standard output holds it alone.
  static boost::json::object Document(const std::string& out) {
    // The error_code form of parse keeps broken output from throwing here, so the failure can show
    // the text received.
    boost::system::error_code ec;
    boost::json::value doc = boost::json::parse(out, ec);
    EXPECT_FALSE(ec) << out;
    // Anything but an object becomes an empty object. A caller's at() then throws for the missing
    // key, which the test framework reports as a failure of that test.
    return ec || !doc.is_object() ? boost::json::object() : std::move(doc.as_object());
  }
  FixtureServer server;
};

TEST_F(CliTest, FiltersWritesTheResultDocument) {
  // Global options are taken before and after the command.
  for (const auto& args :
       {std::vector<std::string>{"--url", server.Url(), "filters", "--root", "R1"},
        std::vector<std::string>{"filters", "--root", "R1", "--url", server.Url()}}) {
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto doc = Document(r.out);
    EXPECT_EQ(doc.at("exchanges").as_array().size(), 2u);  // the filters, then their resolution
    // The exchanges and "about" are checked separately and taken out, so the rest can be compared
    // as a whole: an additional key in the document would fail the test, as would an entry for the
    // unresolved F9.
    doc.erase("exchanges");
    EXPECT_EQ(doc.at("about").at("command"), "filters");
    doc.erase("about");  // what the result is: checked where it is made
    EXPECT_EQ(boost::json::value(doc), boost::json::parse(R"({
      "rc": 0, "rc_hex": "0x00000000",
      "filters": [{"physicalid": "F1", "type": "OruAdvFilter", "name": "Main filter"}],
      "errors": []})"));
  }
}

TEST_F(CliTest, FailureReportsKeyAndCatalogueText) {
  const ChildResult r = Run({"--url", "", "filters", "--root", "R1"});
  EXPECT_EQ(r.exitCode, 1);
  // The first line is the one that the operation prints on standard output. Here it arrives on
  // standard error, which leaves the child's standard output to the document.
  EXPECT_EQ(r.err,
            " ==> RetrieveFiltersForRoot / Retrieve URL services failed !\n"
            "advfilter: the server URL is empty: pass --url URL or set ADVFILTER_URL\n");
  const auto doc = Document(r.out);
  // The same code in both notations: 0x80004005 is 2147500037 unsigned, and less 2^32 (4294967296)
  // that is -2147467259 as a signed 32-bit number.
  EXPECT_EQ(doc.at("rc"), -2147467259);
  EXPECT_EQ(doc.at("rc_hex"), "0x80004005");
  const auto& error = doc.at("errors").as_array().at(0).as_object();
  EXPECT_EQ(error.at("key"), "RetrieveFiltersForRootFailed");
  EXPECT_EQ(error.at("catalog"), "OruStrRefinementServices");
  // The step is text in the report, whereas the severity is a number.
  EXPECT_EQ(error.at("parameter"), "1");
  EXPECT_EQ(error.at("severity"), 2);
  const std::string message(error.at("message").as_string());
  EXPECT_NE(message.find("step 1"), std::string::npos) << message;
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CliTest, OutputFileKeepsDiagnosticsApart) {
  // The process identifier in the name keeps test processes that run at the same time out of each
  // other's folder.
  const auto dir =
      std::filesystem::temp_directory_path() / ("advfilter-cli-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "result.json").string();
  const ChildResult r = Run({"--url", server.Url(), "filters", "--root", "R1", "-o", file},
                            {{"DEBUG_AdvFilter", "2"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("WS retrieveFiltersForRoots / rc = 0"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(boost::json::parse(text.str()).at("rc"), 0);
  std::filesystem::remove_all(dir);
}

// Exit status 2 means that the command could not be run as given, as opposed to 1 for an operation
// that ran and failed. These runs are refused before any request is sent.
TEST_F(CliTest, CommandLinesThatCannotRun) {
  for (const auto& args :
       {std::vector<std::string>{"filters"},
        std::vector<std::string>{"filters", "--root", "R", "--bogus"},
        std::vector<std::string>{"nosuchcommand"},
        std::vector<std::string>{"--timeout-ms", "abc", "filters", "--root", "R"},
        std::vector<std::string>{"--timeout-ms", "0", "filters", "--root", "R"},
        std::vector<std::string>{"--format", "svg", "filters", "--root", "R"},
        std::vector<std::string>{"--format", "tree", "precondition", "--filter-id", "F"},
        std::vector<std::string>{"--tenant", "a\r\nX-Injected: 1", "filters", "--root", "R"},
        std::vector<std::string>{"--security-context", "ctx\n", "filters", "--root", "R"},
        std::vector<std::string>{"-o", "/nonexistent-folder/out.json", "filters", "--root", "R"},
        std::vector<std::string>{"--usage-log", "/nonexistent-folder/u.log", "filters", "--root",
                                 "R"}}) {
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args.size();
    EXPECT_EQ(r.out, "");
    // Exactly one line end, so the reason is a single line with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_LT(r.err.size(), 200u) << r.err;  // a readable line, not a dump of limits
  }
  // A tenant from the environment is refused the same way.
  const ChildResult tenant =
      Run({"--url", server.Url(), "filters", "--root", "R"}, {{"ADVFILTER_TENANT", "t\nX: 1"}});
  EXPECT_EQ(tenant.exitCode, 2) << tenant.err;
  EXPECT_EQ(tenant.out, "");
  // Every control character of a header value is refused before a request, not only CR and LF.
  const struct {
    const char* option;
    // Byte positions count from 1: in a, 0x01, b the control character is byte 2, and in ctx
    // followed by 0x7F it is byte 4. The first value is written as two literals because \x takes
    // all hex digits that follow, so "\x01b" would be the single byte 0x1B.
    std::string value;
    std::string line;
  } controls[] = {
      {"--tenant",
       "a\x01"
       "b",
       "the tenant must not hold a control character (\\x01 at byte 2)"},
      {"--tenant", "a\tb", "the tenant must not hold a control character (\\x09 at byte 2)"},
      {"--security-context", "ctx\x7f",
       "the security context must not hold a control character (\\x7F at byte 4)"},
  };
  for (const auto& c : controls) {
    const ChildResult r = Run({"--url", server.Url(), c.option, c.value, "filters", "--root", "R"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, "advfilter: " + c.line + "\n");
    EXPECT_EQ(r.out, "");
  }
  // The runs with a bad header value were given this server's address, so a request sent before
  // the refusal would be recorded here.
  EXPECT_TRUE(server.Requests().empty());

  // Without a command: the usage, and exit status 2.
  const ChildResult none = Run({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.out, "");
  // Usage shown for want of a command goes to standard error, while help that was asked for goes
  // to standard output with status 0.
  EXPECT_NE(none.err.find("Usage: advfilter"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("execute"), std::string::npos) << none.err;
  // Each command's help shows an example.
  for (const char* command : {"filters", "execute", "open", "infos", "precondition", "probe",
                              "left-out", "serve", "generate", "demo"}) {
    const ChildResult help = Run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("Example:\n  advfilter"), std::string::npos) << help.out;
  }
  EXPECT_EQ(Run({"--help"}).exitCode, 0);
  EXPECT_EQ(Run({"--version"}).exitCode, 0);
}

// A filter by name among 500 of a root: the list of the root's filters and their resolution are
// the lookup's only requests when the list names and titles them (R1) or when the name matches
// (R2, whose list gives no titles); 500 filters of one name are listed up to a bound, with their
// number (R3).
TEST_F(CliTest, ALookupByNameAmongManyFiltersTakesTheListAlone) {
  constexpr int kFilterCount = 500;
  std::map<std::string, std::pair<std::string, std::string>> known;
  // JSON entries for three roots: `titled` has names and titles, `untitled` has identifiers alone,
  // and `same` gives all its filters one name and no title.
  std::string titled, untitled, same;
  for (int i = 0; i < kFilterCount; ++i) {
    const std::string n = std::to_string(i);
    titled += (i ? "," : "") + (R"({"filterId":"F)" + n + R"(","filterName":"N)" + n +
                                R"(","filterTitle":"Title )" + n + R"("})");
    untitled += (i ? "," : "") + (R"({"filterId":"G)" + n + R"("})");
    same += (i ? "," : "") + (R"({"filterId":"H)" + n + R"(","filterName":"SAME"})");
    known["F" + n] = {"OruAdvFilter", "N" + n};
    // The names starting with M appear in the resolution and not in the list, so a lookup of "M42"
    // can succeed only after the identifiers are resolved.
    known["G" + n] = {"OruAdvFilter", "M" + n};
    known["H" + n] = {"OruAdvFilter", "SAME"};
  }
  // One answer carries all three roots, so the program has to pick the entries of the root it was
  // asked for.
  server.Answer("POST", kFilters,
                Reply{200, R"({"success":[{"R1":[)" + titled + R"(],"R2":[)" + untitled +
                               R"(],"R3":[)" + same + "]}]}"});
  server.ServeResolution(known);
  // Forgets earlier requests first, so the counts below belong to a single run.
  const auto lookup = [&](const std::string& name, const std::string& root) {
    server.ClearRequests();
    // precondition asks no server of its own: its exchanges are the lookup's.
    return Run({"--url", server.Url(), "--format", "compact", "precondition", "--filter", name,
                "--root", root});
  };
  // Looks up by title, by name, by identifier and by a name known from the resolution. "N7" must
  // match in full: N70 to N79 begin with the same text and would make the lookup ambiguous.
  for (const auto& [name, root] : {std::pair<std::string, std::string>{"Title 250", "R1"},
                                   {"N7", "R1"},
                                   {"F499", "R1"},
                                   {"M42", "R2"}}) {
    SCOPED_TRACE(name);
    const ChildResult r = lookup(name, root);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Document(r.out).at("exchanges").as_array().size(), 2u);
    // The server's own count confirms the exchanges that the document claims.
    EXPECT_EQ(server.Requests().size(), 2u);
  }
  // An ambiguous name stops the command before its operation runs, hence status 2 and a null "rc"
  // instead of a result code.
  const ChildResult many = lookup("SAME", "R3");
  EXPECT_EQ(many.exitCode, 2);
  EXPECT_EQ(server.Requests().size(), 2u);
  const auto doc = Document(many.out);
  EXPECT_TRUE(doc.at("rc").is_null());
  // The count gives the full number, 500, although the array below it is cut at 100 entries.
  EXPECT_EQ(doc.at("candidates_count"), kFilterCount);
  EXPECT_EQ(doc.at("candidates").as_array().size(), 100u);
  // The list gives no title for H0, so the name is shown in its place.
  EXPECT_EQ(doc.at("candidates").at(0),
            boost::json::parse(R"({"physicalid":"H0","name":"SAME","title":"SAME"})"));
  // The line on standard error stops sooner than the document: it names ten filters, H0 to H9, and
  // counts the other 500 - 10 = 490.
  EXPECT_NE(many.err.find(
                ", SAME (H9) and 490 more (500 in all; \"candidates\" in the document lists 100)"),
            std::string::npos)
      << many.err;
  EXPECT_LT(many.err.size(), 1000u);
}

// An empty list of filters may be a root that the server does not know: the resolution of the
// root tells, a warning says it, and the rc stays the operation's.
TEST_F(CliTest, AnUnknownRootIsTold) {
  const std::string warning =
      "the server does not know the root NOPE4242 (objects/resolve has no object of that "
      "identifier)";
  // Both roots have an empty list here, so this answer cannot tell them apart; the difference
  // comes from the resolution, which knows KNOWN alone.
  server.Answer("POST", kFilters, Reply{200, R"({"success":[{"NOPE4242":[]},{"KNOWN":[]}]})"});
  server.ServeResolution({{"KNOWN", {"VPMReference", "Bike"}}});
  const ChildResult r = Run({"--url", server.Url(), "filters", "--root", "NOPE4242"});
  EXPECT_EQ(r.exitCode, 0);
  // The same sentence goes to standard error with a prefix and into the document without it.
  EXPECT_EQ(r.err, "advfilter: warning: " + warning + "\n");
  const auto doc = Document(r.out);
  EXPECT_EQ(doc.at("rc"), 0);
  EXPECT_EQ(doc.at("warnings"), boost::json::array{boost::json::value(warning)});
  const ChildResult known = Run({"--url", server.Url(), "filters", "--root", "KNOWN"});
  EXPECT_EQ(known.exitCode, 0);
  EXPECT_EQ(known.err, "");
  // Without a warning the key is absent, not an empty array, so a reader of the document has to
  // test for it.
  EXPECT_FALSE(Document(known.out).contains("warnings"));
}

// The debug level is read once per process from DEBUG_AdvFilter: only a decimal value of 2 or
// more turns the dump lines on.
TEST_F(CliTest, DebugLevelFromTheEnvironment) {
  // A null `value` leaves the variable unset in the child.
  struct Case {
    const char* value;
    bool dumps;
  };
  // The leading space in " 3" is accepted, so the value counts as 3. "-5" is a number but below 2,
  // and "abc" is no number, so both leave the dumps off.
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"1", false}, Case{"2", true},
                        Case{" 3", true}, Case{"-5", false}, Case{"abc", false}, Case{"", false}}) {
    std::map<std::string, std::string> env;
    if (c.value) env["DEBUG_AdvFilter"] = c.value;
    const ChildResult r = Run({"--url", server.Url(), "filters", "--root", "R1"}, env);
    // The debug level adds output and leaves the exit status as it is.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find("WS retrieveFiltersForRoots") != std::string::npos, c.dumps)
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace

namespace {

// Inherits the way to run the program and read its document. SetUp replaces the base version
// without calling it, so the filter list of R1 is not prepared for these tests.
class CliExecuteTest : public CliTest {
 protected:
  void SetUp() override {
    fixtures::ServeFilterServices(server);
    dir = std::filesystem::temp_directory_path() / ("advfilter-exec-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    specFile = (dir / "spec.json").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a child process reads it.
    std::ofstream(specFile) << fixtures::ok_single_spec;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string specFile;
};

TEST_F(CliExecuteTest, FormsAndTheirOutputs) {
  const ChildResult paths = Run({"--url", server.Url(), "execute", "--spec", specFile, "--paths"});
  EXPECT_EQ(paths.exitCode, 0) << paths.err;
  const auto doc = Document(paths.out);
  EXPECT_EQ(doc.at("roots").as_array().size(), 1u);
  // A path runs from the root down to the object reached. R-A is the beginning of R-A-B and is
  // still listed as a path of its own.
  EXPECT_EQ(doc.at("paths"), boost::json::parse(R"([
    [{"physicalid":"R","type":"VPMReference","name":"Root"},
     {"physicalid":"A","type":"VPMReference","name":"Part A"},
     {"physicalid":"B","type":"VPMInstance","name":"Part B"}],
    [{"physicalid":"R","type":"VPMReference","name":"Root"},
     {"physicalid":"A","type":"VPMReference","name":"Part A"}]])"));

  // A saved filter's specification is fetched from the server, so this run needs an answer that
  // the run with a specification file did not.
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
  const ChildResult first = Run({"--url", server.Url(), "execute", "--filter-id", "F1",
                                 "--first-root", "--usage", "external"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  const auto firstDoc = Document(first.out);
  EXPECT_EQ(firstDoc.at("root").at("physicalid"), "R");
  EXPECT_EQ(firstDoc.at("objects").as_array().size(), 3u);
  // With --first-root the document has "root" with one object in place of the "roots" array.
  EXPECT_FALSE(firstDoc.contains("roots"));
  EXPECT_EQ(server.Requests(fixtures::kPublicSpec).at(0).target,
            std::string(fixtures::kPublicSpec) + "?filterId=F1&usage=external");

  // The specification from standard input, options from a file with the graph shorthand.
  const std::string optionsFile = (dir / "options.json").string();
  std::ofstream(optionsFile) << R"({"usage":"binaryOnly"})";
  // Drops the requests of the two runs above, so that at(0) below finds those of the next run.
  server.ClearRequests();
  // Calls RunChild directly because Run has no way to pass standard input. "-" reads the
  // specification from there, and "@" before a path takes the options from that file.
  const ChildResult piped = RunChild({AdvfilterPath(), "--url", server.Url(), "execute", "--spec",
                                      "-", "--options", "@" + optionsFile, "--graph-object", "X"},
                                     {}, {"DEBUG_AdvFilter"}, fixtures::ok_single_spec);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(boost::json::parse(server.Requests(fixtures::kForExpand).at(0).body).at("usage"),
            "binaryOnly");
  // Turned back into text so that the search below does not depend on how the graph is nested.
  const std::string graph =
      boost::json::serialize(boost::json::parse(server.Requests(fixtures::kExpand).at(0).body)
                                 .at("batch")
                                 .at("expands")
                                 .at(0)
                                 .at("graph"));
  // The object given with --graph-object is joined to the conditions already in the graph, so it
  // narrows them and does not replace them.
  EXPECT_NE(graph.find(" AND (X)"), std::string::npos) << graph;
}

TEST_F(CliExecuteTest, CommandLinesThatCannotRun) {
  // A file named on the command line that cannot be read is told by a document too, on standard
  // output: "rc" null and the line as its "cause".
  const struct {
    // `document` is true for the two cases that name a missing file. The others are wrong in the
    // arguments themselves: no source, two sources, --first-root with a specification file,
    // options that are not JSON, and options that are not an object.
    std::vector<std::string> args;
    bool document;
  } cases[] = {
      {{"execute"}, false},
      {{"execute", "--spec", specFile, "--filter-id", "F"}, false},
      {{"execute", "--spec", specFile, "--first-root"}, false},
      {{"execute", "--spec", (dir / "missing.json").string()}, true},
      {{"execute", "--filter-id", "F", "--options", "{not json"}, false},
      {{"execute", "--filter-id", "F", "--options", "[1]"}, false},
      {{"execute", "--filter-id", "F", "--pfs", (dir / "missing.json").string()}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Global options go in front of the command. The server's address is included so that a
    // request sent in spite of the error would be recorded.
    args.insert(args.begin(), {"--url", server.Url(), "--format", "compact"});
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!c.document) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    const boost::json::object doc = boost::json::parse(r.out).as_object();
    EXPECT_TRUE(doc.at("rc").is_null());
    // "cause" holds the line without the program's prefix and the line end, so a script can read
    // the reason from the document alone.
    EXPECT_EQ("advfilter: " + std::string(doc.at("cause").as_string()) + "\n", r.err);
    EXPECT_EQ(doc.at("about").at("command"), "execute");
  }
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
