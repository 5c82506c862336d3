// advfilter demo in a child process: its own server, the sample created in a temporary folder.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "server/sample.h"
#include "tests/e2e/served_sample.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace json = boost::json;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DemoCommand, ShowsTheFilteredStructureAndWritesEveryResultDocument) {
  TempDir folder;
  const std::string db = folder.File("data/sample.sqlite");
  const std::string out = folder.File("demo.json");
  const ChildResult r = RunChild({AdvfilterPath(), "demo", "--db", db, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The paths as a tree, and what the default exclusions removed.
  // Each occurrence is a line, named by its instance.
  for (const char* line : {"\n     E-Bike (Assembly)\n       Drive Assembly [Drive Assembly.1] "
                           "(Assembly) *\n",
                           "\n           Cell Module [Cell Module.1] (Part) *\n"
                           "           Cell Module [Cell Module.2] (Part) *\n",
                           // The occurrences counted as --format count counts them.
                           "\n   on the paths: 8 occurrences of 7 distinct objects, the root "
                           "included (as --format count counts them)\n"
                           "   filtered objects (6, where 7 paths end):\n",
                           "\n     Cell Module               Part      2 occurrences\n",
                           "\n     Frame Ground Port (ElecPort)    by PortAggregation from",
                           "\n     Power Cable (ElecConnection)    by ConnectionAggregation",
                           // The session knows the structure: the bag holds the root alone.
                           "the opened roots bag (1):\n     E-Bike  Assembly\n", "(created)",
                           "Reference server stopped."}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  const json::object doc = json::parse(ReadFile(out)).as_object();
  std::string operations;
  for (const json::value& step : doc.at("steps").as_array()) {
    operations += std::string(step.at("operation").as_string()) + " ";
    EXPECT_EQ(step.at("result").at("rc"), 0) << step;
  }
  EXPECT_EQ(operations,
            "RetrieveFiltersForRoot GetFilterInfos GetFilterInfos GetFilterSearchPreCondition "
            "ExecuteFilter OpenFilter ");
  EXPECT_EQ(doc.at("steps").at(4).at("result").at("paths").as_array().size(), 7u);

  // A second run uses the database it finds.
  const ChildResult again = RunChild({AdvfilterPath(), "demo", "--db", db});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(again.out.find("(created)"), std::string::npos);
}

// The host's session learns the structure of what it opens from the answers, in the demo and in
// the open command alike: both report the same opened roots for the filter the demo opens.
TEST(DemoCommand, OpenReportsTheRootsThatTheDemoReports) {
  TempDir folder;
  const std::string demoDocument = folder.File("demo.json");
  const ChildResult demo =
      RunChild({AdvfilterPath(), "demo", "--db", folder.File("sample.sqlite"), "-o", demoDocument});
  ASSERT_EQ(demo.exitCode, 0) << demo.out << demo.err;
  const json::object steps = json::parse(ReadFile(demoDocument)).as_object();
  const json::value& demoOpen = steps.at("steps").at(5).at("result");
  ASSERT_EQ(steps.at("steps").at(5).at("operation"), "OpenFilter");

  ServedSample served;
  ASSERT_GT(served.Port(), 0);
  const std::string openDocument = folder.File("open.json");
  const ChildResult open =
      RunChild({AdvfilterPath(), "--url", served.Url(), "-o", openDocument, "open", "--filter-id",
                refserver::sample::ElectricalFilterId()},
               {}, {"DEBUG_AdvFilter", "DEBUG_Open_AdvFilter"});
  ASSERT_EQ(open.exitCode, 0) << open.err;
  const json::object opened = json::parse(ReadFile(openDocument)).as_object();
  EXPECT_EQ(opened.at("opened"), demoOpen.at("opened"));
  EXPECT_EQ(opened.at("roots"), demoOpen.at("roots"));
  ASSERT_EQ(opened.at("opened").as_array().size(), 1u) << opened.at("opened");
  EXPECT_EQ(opened.at("opened").at(0).at("name"), "E-Bike");
}

TEST(DemoCommand, DefaultDatabaseIsUnderTheUserDataFolder) {
  TempDir folder;
  const ChildResult r =
      RunChild({AdvfilterPath(), "demo"}, {{"XDG_DATA_HOME", folder.File("xdg")}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(folder.File("xdg/advfilter/sample.sqlite") + " (created)"),
            std::string::npos)
      << r.out;
}

TEST(DemoCommand, ADatabaseWithoutTheSampleFailsClearly) {
  TempDir folder;
  const std::string db = folder.File("generated.sqlite");
  ASSERT_EQ(RunChild({AdvfilterPath(), "generate", "--db", db, "--objects", "20"}).exitCode, 0);
  const ChildResult r = RunChild({AdvfilterPath(), "demo", "--db", db});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("FAILED: the root has no filter"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Reference server stopped."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace advfilter_test
