// The formats of --format on the sample: advfilter execute against advfilter serve, both child
// processes; the dot output rendered by Graphviz.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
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

// Splits at line feeds only: a final one adds no empty line at the end, and a carriage return
// stays in its line, which the CSV checks rely on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One server serves the whole suite, while every Execute starts a new client process against it.
// SetUp asserts the port before each test, so a server that did not start fails the test there and
// its body does not run.
class FormatsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { served_ = new ServedSample; }
  static void TearDownTestSuite() { delete served_; }
  void SetUp() override { ASSERT_GT(served_->Port(), 0) << "advfilter serve did not start"; }

  // execute of the electrical filter with its paths, in `format`.
  static ChildResult Execute(const std::string& format,
                             std::vector<std::string> extra = {"--paths"}) {
    // The extra arguments go last. Passing an empty list drops the default --paths, and the
    // command then lists objects in place of paths.
    std::vector<std::string> args{AdvfilterPath(), "--url",       served_->Url(),
                                  "execute",       "--filter-id", sample::ElectricalFilterId(),
                                  "--format",      format};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildResult r = RunChild(args, {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    // EXPECT and not ASSERT, since the fatal macros return without a value and cannot stand in a
    // function that returns one. A failed run therefore goes on to the caller with whatever it
    // printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  static const json::object& Document() {
    // Runs the command once, at the first use, and keeps the parsed document for the rest of the
    // process. A test that wants to change it must take a copy, and its exchanges are those of
    // that one run.
    static const json::object doc = json::parse(Execute("json").out).as_object();
    return doc;
  }
  // The references of the paths: an occurrence path holds the instance between each of them and
  // the next.
  static std::set<std::string> PathObjects() {
    std::set<std::string> ids;
    for (const json::value& path : Document().at("paths").as_array()) {
      const json::array& steps = path.as_array();
      // Even positions hold the references: of a path of five elements, 0, 2 and 4 are taken and
      // the instances at 1 and 3 are passed over. The set merges repeats, so the root counts once
      // however many paths begin with it.
      for (std::size_t i = 0; i < steps.size(); i += 2) {
        ids.insert(std::string(steps[i].at("physicalid").as_string()));
      }
    }
    return ids;
  }

  static ServedSample* served_;
};

ServedSample* FormatsTest::served_ = nullptr;

TEST_F(FormatsTest, CompactAndCountAgreeWithTheDocument) {
  json::object doc = Document();  // a copy
  const std::string compact = Execute("compact").out;
  EXPECT_EQ(std::count(compact.begin(), compact.end(), '\n'), 1) << compact;
  json::object again = json::parse(compact).as_object();
  // The number of exchanges is compared before both lists are erased, as it must agree even though
  // the times do not.
  EXPECT_EQ(again.at("exchanges").as_array().size(), doc.at("exchanges").as_array().size());
  again.erase("exchanges");  // their times differ from run to run
  doc.erase("exchanges");
  EXPECT_EQ(again, doc);

  // Both sides are parsed, so blanks and the order of the keys do not matter to the comparison.
  const json::value count = json::parse(Execute("count").out);
  EXPECT_EQ(count, json::parse(R"({"rc":0,"rc_hex":"0x00000000","roots":1,"paths":7,"errors":0,
                                   "exchanges":5})"));
}

TEST_F(FormatsTest, TreeIsTheDemosTree) {
  const std::vector<std::string> tree = Lines(Execute("tree").out);
  // Fatal, because the next checks index the first four lines.
  ASSERT_GE(tree.size(), 4u);
  EXPECT_EQ(tree[0], "roots (1):");
  EXPECT_EQ(tree[1], "  E-Bike (Assembly)");
  EXPECT_EQ(tree[2], "paths (7), * where a path ends:");
  EXPECT_EQ(tree[3], "  E-Bike (Assembly)");

  // The demo draws the same filter's paths, three blanks further in.
  const ChildResult demo =
      RunChild({AdvfilterPath(), "demo", "--db", served_->Folder().File("demo.sqlite")}, {},
               {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const std::vector<std::string> shown = Lines(demo.out);
  auto start = std::find(shown.begin(), shown.end(), "   paths (7), * where a path ends:");
  ASSERT_NE(start, shown.end()) << demo.out;
  // Here start stands on the demo's heading, the partner of tree[2]. It moves on before each
  // comparison, so tree[3] meets the line after the heading. Lines that the demo prints after the
  // tree are not looked at.
  for (std::size_t i = 3; i < tree.size(); ++i) {
    ASSERT_NE(++start, shown.end());
    EXPECT_EQ(*start, "   " + tree[i]);
  }
  // The two instances of the cell module are two occurrences.
  for (const char* instance : {"Cell Module.1 (VPMInstance)", "Cell Module.2 (VPMInstance)"}) {
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(),
                            [instance](const std::string& line) {
                              // A blank line gives npos, which substr would answer with an
                              // exception, so that test has to come first.
                              return line.find_first_not_of(' ') != std::string::npos &&
                                     line.substr(line.find_first_not_of(' ')) == instance;
                            }),
              1)
        << instance;
  }
}

TEST_F(FormatsTest, CsvHasARowPerPathElement) {
  const std::vector<std::string> rows = Lines(Execute("csv").out);
  // A path contributes one row per element, instances included: five elements make five rows.
  std::size_t elements = 0;
  for (const json::value& path : Document().at("paths").as_array()) {
    elements += path.as_array().size();
  }
  ASSERT_EQ(rows.size(), 1 + 1 + elements);  // header, the root, the path elements
  EXPECT_EQ(rows[0], "list,path,step,physicalid,type,name\r");
  EXPECT_EQ(rows[1], "roots,,1," + sample::RootId() + ",Assembly,E-Bike\r");
  EXPECT_EQ(rows[2], "paths,1,1," + sample::RootId() + ",Assembly,E-Bike\r");

  // Without paths, a row per object.
  const std::vector<std::string> objects = Lines(Execute("csv", {}).out);
  EXPECT_GT(objects.size(), 3u);
  // Rows 0 and 1 are the header and the root, so row 2 is the first object. The ten characters
  // compared are the list's name, the empty path column and step 1.
  EXPECT_EQ(objects[2].substr(0, 10), "objects,,1");
}

TEST_F(FormatsTest, DotRendersEveryObjectWithGraphviz) {
  if (access("/usr/bin/dot", X_OK) != 0) GTEST_SKIP() << "Graphviz (scripts/setup) is missing";
  const std::string dot = Execute("dot").out;
  EXPECT_EQ(dot.rfind("digraph advfilter {\n", 0), 0u) << dot;
  // The graph goes in as the last argument, since dot reads its standard input when no file is
  // named.
  const ChildResult svg = RunChild({"/usr/bin/dot", "-Tsvg"}, {}, {}, dot);
  ASSERT_EQ(svg.exitCode, 0) << svg.err;
  const std::set<std::string> objects = PathObjects();
  EXPECT_EQ(objects.size(), 7u);
  std::size_t nodes = 0;
  // Counts the nodes by the class that Graphviz gives their groups in the SVG. The search resumes
  // one character after each hit, so it finds no hit twice.
  for (std::size_t at = svg.out.find("class=\"node\""); at != std::string::npos;
       at = svg.out.find("class=\"node\"", at + 1)) {
    ++nodes;
  }
  EXPECT_EQ(nodes, objects.size()) << "one node per object";
  for (const std::string& id : objects) {
    // Graphviz writes a node's name as its title, so this holds only while the nodes are named by
    // their physical ids.
    EXPECT_NE(svg.out.find("<title>" + id + "</title>"), std::string::npos) << id;
  }
  // Seven paths leave the root by one edge; the two instances of the cell module have one each.
  EXPECT_NE(svg.out.find(">7 paths<"), std::string::npos);
  EXPECT_NE(svg.out.find(">Cell Module.1 (VPMInstance)<"), std::string::npos);
  EXPECT_NE(svg.out.find(">Cell Module.2 (VPMInstance)<"), std::string::npos);
}

}  // namespace
}  // namespace advfilter_test
