// The whole chain: each advfilter command in a child process against advfilter serve, another
// child process, on the sample database.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/sample.h"
#include "tests/e2e/served_sample.h"
#include "tests/support/child_process.h"

namespace advfilter_test {
namespace {

namespace json = boost::json;
namespace sample = refserver::sample;

// What one command left behind. If it printed no document, doc stays an empty object, and a later
// doc.at() throws and fails the test.
struct Outcome {
  int exitCode = -1;
  json::object doc;  // the result document
  std::string out;   // what it printed (the module's diagnostics, the host's lines)
};

// Looks a value up by JSON pointer: "/roots/0/name" is the name of the first root. A pointer that
// leads nowhere throws, so a missing member fails the test. The result is a copy, because the
// value searched is a temporary.
json::value At(const json::object& doc, std::string_view pointer) {
  return json::value(doc).at_pointer(pointer);
}

// The set drops order and duplicates, so a test that cares how many identifiers came back has to
// check the size of the array as well.
std::set<std::string> Names(const json::value& identifiers) {
  std::set<std::string> names;
  for (const json::value& id : identifiers.as_array()) {
    names.insert(std::string(id.at("name").as_string()));
  }
  return names;
}

// Starts one server for the whole suite and shares it between the tests, since its start is the
// costly step that they have in common. Run gives a command the server's address, collects the
// document and the printed text, and leaves the judgement of the exit status to the caller.
class CommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new ServedSample; }
  static void TearDownTestSuite() { delete server_; }
  // Without a port there is nothing to talk to, so the test stops here with a clear message
  // instead of failing later in a command.
  void SetUp() override { ASSERT_GT(server_->Port(), 0) << "advfilter serve did not start"; }

  // Runs one command with the server's URL, its document written to a file of its own.
  static Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    const std::string docFile = server_->Folder().File("result.json");
    // The file name is the same for every run, so a document left by the previous command has to
    // go first; otherwise a run that wrote nothing would seem to have produced it.
    std::remove(docFile.c_str());
    // The common options go in front of the command's name: {"filters", "--root", R} becomes
    // advfilter --url URL -o FILE filters --root R.
    args.insert(args.begin(), {AdvfilterPath(), "--url", server_->Url(), "-o", docFile});
    // The debug variable is removed because its value in the tester's environment could add lines
    // to output that one test compares as a whole.
    const ChildResult r = RunChild(args, {}, {"DEBUG_AdvFilter"}, input);
    // Standard output counts as printed text only after a success. After a failure it holds the
    // document, so out then keeps standard error alone.
    Outcome outcome{r.exitCode, {}, (r.exitCode == 0 ? r.out : std::string()) + r.err};
    std::ifstream in(docFile);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed run leaves the file alone and writes its document to standard output.
    const std::string doc = r.exitCode == 0 ? text.str() : r.out;
    EXPECT_TRUE(r.exitCode == 0 || text.str().empty()) << "a failed run wrote " << docFile;
    if (!doc.empty()) outcome.doc = json::parse(doc).as_object();
    return outcome;
  }

  static ServedSample* server_;
};

ServedSample* CommandsTest::server_ = nullptr;

TEST_F(CommandsTest, FiltersComeBackResolvedWithTheirNames) {
  Outcome r = Run({"filters", "--root", sample::RootId()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The whole array is compared, so the order of the filters counts and an additional member in an
  // identifier would fail too.
  EXPECT_EQ(r.doc.at("filters"), json::parse(R"([
    {"physicalid": ")" + sample::AllPartsFilterId() +
                                             R"(",
     "type": "AdvancedFilter", "name": "ALL-PARTS"},
    {"physicalid": ")" + sample::ElectricalFilterId() +
                                             R"(",
     "type": "AdvancedFilter", "name": "ELEC-CONTENT"}])"));

  // Another root gives a filter of its own and none of the two above.
  r = Run({"filters", "--root", sample::ExtPosRootId()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Names(r.doc.at("filters")), std::set<std::string>{"DRIVE-LAYOUT"});
}

TEST_F(CommandsTest, InfosInEveryForm) {
  struct Case {
    std::string filter, form, pointer;
    json::value expected;
  };
  // The forms place the same facts differently, which is why the case carries a pointer: "main"
  // has the title under /infos and a list of roots, while "single-root" has one root and the title
  // at the top level.
  const std::vector<Case> cases{
      {sample::AllPartsFilterId(), "main", "/infos/title", "All parts"},
      {sample::AllPartsFilterId(), "main", "/roots/0/name", "E-Bike"},
      {sample::DriveLayoutFilterId(), "main", "/infos/VDRP", 1},
      {sample::DriveLayoutFilterId(), "roots", "/roots/1/name", "Drive Axis Systems"},
      {sample::DriveLayoutFilterId(), "roots", "/description",
       "Parts and axis systems of the drive layout"},
      {sample::ElectricalFilterId(), "single-root", "/root/type", "Assembly"},
      {sample::ElectricalFilterId(), "single-root", "/title", "Electrical content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form + " " + c.pointer);
    const Outcome r = Run({"infos", "--filter-id", c.filter, "--form", c.form});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(At(r.doc, c.pointer), c.expected);
  }
}

TEST_F(CommandsTest, PreconditionNamesTheFilterInTheRightField) {
  const Outcome single = Run({"precondition", "--filter-id", sample::AllPartsFilterId()});
  ASSERT_EQ(single.exitCode, 0) << single.out;
  // Compared in full, brackets and quotes included; the filter's identifier is the one part taken
  // from the sample.
  EXPECT_EQ(single.doc.at("precondition").as_string(),
            "internal_95_path_95_orustrrefinementabstract_46_orustrrefroot:((((" +
                sample::AllPartsFilterId() + " BEFORE/1 \"PE\"))) SPLIT \"Sep\")");
  const Outcome vdrp =
      Run({"precondition", "--filter-id", sample::DriveLayoutFilterId(), "--vdrp", "1"});
  ASSERT_EQ(vdrp.exitCode, 0) << vdrp.out;
  // For the other field its name is enough, as the shape of the text is covered by the comparison
  // above.
  EXPECT_NE(vdrp.doc.at("precondition").as_string().find("orustrrefinementvdrpspec"),
            json::string::npos);
}

// The parts of the e-bike that the default exclusions leave in: no port, no connection, and
// nothing behind a positioning, route, contribution or derived-output relation.
const std::set<std::string> kReachableParts{"Main Frame",
                                            "Fork",
                                            "Seat Post",
                                            "Rim",
                                            "Tyre",
                                            "Hub Motor",
                                            "Cell Module",
                                            "Battery Management Board",
                                            "Motor Controller"};
// Names that must be absent from the object list. They are written out because that list may also
// hold assemblies and instances, so a comparison with the reachable parts would not do.
const std::set<std::string> kExcluded{
    "Frame Ground Port",   "Motor Power Port",   "Battery Output Port",
    "Power Cable",         "Main Frame Drawing", "Frame Stress Model",
    "Cable Routing Study", "Routing Clip",       "Rider Position Study"};

TEST_F(CommandsTest, ExecutePathsLeaveOutTheExcludedTypesAndRelations) {
  const Outcome r = Run({"execute", "--filter-id", sample::AllPartsFilterId(), "--paths"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::set<std::string> ends;
  for (const json::value& path : r.doc.at("paths").as_array()) {
    const json::array& steps = path.as_array();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().at("name"), "E-Bike");
    // Collects the part at which each path ends. Several paths can end at the same part, and the
    // set keeps its name once.
    ends.insert(std::string(steps.back().at("name").as_string()));
    // Occurrences: references, with the instance between each and the next.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // Even positions are references and odd ones instances: in E-Bike, Frame Assembly.1, Frame
      // Assembly, Fork.1, Fork the instances stand at 1 and 3.
      const json::value& type = steps[i].at("type");
      if (i % 2 == 0) {
        EXPECT_TRUE(type == "Assembly" || type == "Part") << steps[i];
      } else {
        EXPECT_EQ(type, "VPMInstance") << steps[i];
      }
    }
  }
  EXPECT_EQ(ends, kReachableParts);
  // The set above has nine names for these twelve paths, so it would not notice the loss of a path
  // to a part that is reached twice.
  EXPECT_EQ(r.doc.at("paths").as_array().size(), 12u);  // each wheel instance leads to Rim, Tyre
}

TEST_F(CommandsTest, ExecuteObjectsHoldTheReachablePartsAndNoExcludedOne) {
  const Outcome r = Run({"execute", "--filter-id", sample::AllPartsFilterId()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Checked by inclusion and exclusion, not equality, since the list may hold names that are in
  // neither set.
  const std::set<std::string> names = Names(r.doc.at("objects"));
  for (const std::string& part : kReachableParts) EXPECT_TRUE(names.count(part)) << part;
  for (const std::string& excluded : kExcluded) EXPECT_FALSE(names.count(excluded)) << excluded;
}

TEST_F(CommandsTest, ExecuteASpecificationFromStandardInput) {
  // In a raw string the backslashes stay in the text, where they are JSON escapes: the condition
  // that results is name:"Fork".
  const std::string spec = R"({"filter": {"condition": "name:\"Fork\""},
    "referencedObject": {"identifier": ")" +
                           sample::RootId() + R"(", "type": "Assembly"}})";
  // The "-" makes the command read the specification from its standard input, which is Run's
  // second argument.
  const Outcome r = Run({"execute", "--spec", "-", "--paths"}, spec);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_EQ(r.doc.at("paths").as_array().size(), 1u);
  std::vector<std::string> path;
  for (const json::value& step : r.doc.at("paths").at(0).as_array()) {
    path.emplace_back(step.at("name").as_string());
  }
  // The path is compared step by step, so the instances between the references and their order are
  // covered too.
  EXPECT_EQ(path, (std::vector<std::string>{"E-Bike", "Frame Assembly.1", "Frame Assembly",
                                            "Fork.1", "Fork"}));
}

TEST_F(CommandsTest, ExecuteWithTheFirstRootOnly) {
  const Outcome r =
      Run({"execute", "--filter-id", sample::ElectricalFilterId(), "--first-root", "--paths"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // With --first-root the document has a single "root" object in place of the "roots" array.
  EXPECT_EQ(At(r.doc, "/root/name"), "E-Bike");
  EXPECT_EQ(r.doc.at("paths").as_array().size(), 7u);
}

TEST_F(CommandsTest, VdrpFilterRunsFromBothRoots) {
  const Outcome r =
      Run({"execute", "--filter-id", sample::DriveLayoutFilterId(), "--vdrp", "--paths"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.doc.at("roots").as_array().size(), 2u);
  EXPECT_EQ(Names(r.doc.at("roots")),
            (std::set<std::string>{"E-Bike Drive Layout", "Drive Axis Systems"}));
  // The list of roots does not prove that both were expanded. The first step of every path does:
  // each root must have given at least one path.
  std::set<std::string> starts;
  for (const json::value& path : r.doc.at("paths").as_array()) {
    starts.insert(std::string(path.at(0).at("name").as_string()));
  }
  EXPECT_EQ(starts, (std::set<std::string>{"E-Bike Drive Layout", "Drive Axis Systems"}));
}

// The session learns the structure of what it loads from the expand answer, so the bag holds
// the opened objects that no other opened object has above it.
TEST_F(CommandsTest, OpenReportsTheOpenedRoots) {
  const Outcome r = Run({"open", "--filter-id", sample::AllPartsFilterId()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Names(r.doc.at("roots")), std::set<std::string>{"E-Bike"});
  ASSERT_EQ(r.doc.at("opened").as_array().size(), 1u) << r.doc.at("opened");
  EXPECT_EQ(At(r.doc, "/opened/0/name"), "E-Bike");
}

TEST_F(CommandsTest, OpenInItsOtherForms) {
  // One form of the command, with one member of its document to check and the names of the objects
  // it should open.
  struct Case {
    std::vector<std::string> args;
    std::string pointer;
    json::value expected;
    std::set<std::string> opened;
  };
  const std::string spec = R"({"filter": {"condition": "name:\"Rim\""},
    "referencedObject": {"identifier": ")" +
                           sample::RootId() + R"(", "type": "Assembly"}})";
  const std::vector<Case> cases{
      {{"open", "--filter-id", sample::ElectricalFilterId(), "--first-root"},
       "/root/name",
       "E-Bike",
       {"E-Bike"}},
      {{"open", "--filter-id", sample::DriveLayoutFilterId(), "--vdrp"},
       "/roots/1/name",
       "Drive Axis Systems",
       {"E-Bike Drive Layout", "Drive Axis Systems"}},
      {{"open", "--spec", "-"}, "/roots/0/name", "E-Bike", {"E-Bike"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // A command line that ends in "-" takes the specification from standard input; the others get
    // an empty one.
    const Outcome r = Run(c.args, c.args.back() == "-" ? spec : "");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(At(r.doc, c.pointer), c.expected);
    EXPECT_EQ(Names(r.doc.at("opened")), c.opened);
    // Names folds duplicates, so the size shows that no object was opened twice.
    EXPECT_EQ(r.doc.at("opened").as_array().size(), c.opened.size());
  }
}

// The server's offsets in a condition built around a --graph-object or --graph-relation count
// in the built text; the host's line counts them in the text the user gave.
TEST_F(CommandsTest, AConditionErrorPointsIntoTheOptionGiven) {
  struct Case {
    std::string option, uql, line;
  };
  // In "name:(" the bracket is at offset 5 of the text as given. "type:X OR name:" is 15
  // characters long, so offset 15 is just past its end, and the ')' reported there belongs to the
  // text built around it.
  const std::vector<Case> cases{
      {"--graph-object", "name:(",
       "advfilter: the server refused --graph-object 'name:(': expected a value after 'name:', "
       "found '(' at offset 5 (POST .../v2 answered 400)\n"},
      {"--graph-relation", "type:X OR name:",
       "advfilter: the server refused --graph-relation 'type:X OR name:': expected a value after "
       "'name:', found ')' at offset 15 (POST .../v2 answered 400)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const Outcome r = Run({"execute", "--filter-id", sample::AllPartsFilterId(), c.option, c.uql});
    EXPECT_EQ(r.exitCode, 1);
    // Searched for rather than compared, because the output may hold other lines besides this one.
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// A saved filter without a specification: the execution ends silently (no line, no report),
// the open reports the failed filtered expand; the host's cause line, also the document's
// "cause", tells what the server said.
TEST_F(CommandsTest, UnknownFilterFailsWithTheRightReport) {
  const std::string unknown = "00000000000000000000000000000000";
  const std::string cause = "the filter " + unknown +
                            " is unknown to the server (GET .../convertFilterIdSpecToPublicSpec "
                            "answered 404: no filter \"" +
                            unknown + "\")";
  // The filter of this row is unknown as well, yet the cause is the empty "pfs": the one given in
  // the options is what the open stumbles on, not the lookup of the saved filter.
  const std::string noPfs =
      "the options' \"pfs\" is not a filter specification (a JSON object that is not empty): {}";
  struct Case {
    std::vector<std::string> args;
    std::string key;  // empty: the operation reports nothing
    std::string cause;
  };
  const std::vector<Case> cases{
      {{"execute", "--filter-id", unknown, "--paths"}, "", cause},
      {{"execute", "--filter-id", unknown, "--vdrp"}, "", cause},
      {{"execute", "--filter-id", unknown, "--first-root"}, "", cause},
      {{"infos", "--filter-id", unknown}, "GetFilterInfosFailed", ""},
      {{"open", "--filter-id", unknown}, "FilteredExpandFailed", cause},
      {{"open", "--filter-id", unknown, "--options", R"({"pfs": {}})"},
       "FilteredExpandFailed",
       noPfs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    // The status is the same for every row, so the error key and the cause are what tell the
    // failures apart.
    EXPECT_EQ(r.doc.at("rc_hex"), "0x80004005");
    const json::array& errors = r.doc.at("errors").as_array();
    if (c.key.empty()) {
      EXPECT_TRUE(errors.empty()) << errors;
      // After a failure out is standard error alone, so equality proves that the cause line was
      // all that was printed there.
      EXPECT_EQ(r.out, "advfilter: " + c.cause + "\n");  // and no line of the module's
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].at("key").as_string(), c.key);
      if (c.key == "FilteredExpandFailed") {
        EXPECT_EQ(errors[0].at("parameter").as_string(), "");
      }
    }
    // An empty cause leaves the document's member unchecked, as in the infos row.
    if (!c.cause.empty()) {
      EXPECT_EQ(r.doc.at("cause").as_string(), c.cause);
    }
  }
}

// The nesting limit of conditions holds for what was written: a condition at the limit runs
// with usage "binaryOnly" too, though the server wraps it one level deeper for the expand.
TEST_F(CommandsTest, TheNestingLimitIsForTheConditionAsWritten) {
  // Puts depth pairs of brackets around the term: a depth of 2 gives ((name:\"Fork\")), with the
  // backslashes as JSON escapes. The outer brackets of the raw strings are delimiters and add no
  // level.
  const auto spec = [](int depth) {
    return R"({"filter": {"condition": ")" + std::string(static_cast<std::size_t>(depth), '(') +
           R"(name:\"Fork\")" + std::string(static_cast<std::size_t>(depth), ')') +
           R"("}, "referencedObject": {"identifier": ")" + sample::RootId() + R"("}})";
  };
  struct Case {
    int depth;
    const char* usage;
    int exitCode;
  };
  // 200 passes and 201 fails for both usages. If the level added for "binaryOnly" counted, its
  // limit would already lie at 199.
  for (const Case& c : {Case{200, "internal", 0}, Case{200, "binaryOnly", 0},
                        Case{201, "binaryOnly", 1}, Case{201, "internal", 1}}) {
    SCOPED_TRACE(std::to_string(c.depth) + " " + c.usage);
    const Outcome r = Run({"execute", "--spec", "-", "--usage", c.usage}, spec(c.depth));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    const json::array& exchanges = r.doc.at("exchanges").as_array();
    if (c.exitCode == 0) {
      EXPECT_EQ(exchanges.size(), 4u) << r.out;  // both exchanges and two resolutions
    } else {
      // Exactly one exchange shows that the condition is turned down before any expand is tried.
      ASSERT_EQ(exchanges.size(), 1u) << r.out;  // refused at exchange 1
      EXPECT_EQ(exchanges[0].at("status"), 400);
      EXPECT_NE(r.out.find("nested too deeply"), std::string::npos) << r.out;
    }
  }
}

TEST_F(CommandsTest, ProbeRecordsItsUsageEvent) {
  // The probe takes its operations from standard input, here one JSON object ended by a line
  // break.
  const Outcome r = Run({"probe"}, R"({"op":"usage","app":"Demo","texts":["a","b"],"number":7})"
                                   "\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // One operation must give exactly one event, which also makes the index below valid.
  ASSERT_EQ(r.doc.at("events").as_array().size(), 1u);
  EXPECT_EQ(r.doc.at("events").at(0).at("app"), "Demo");
}

}  // namespace
}  // namespace advfilter_test
