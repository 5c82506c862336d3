// The parts of advfilter compare on small results: the matching by occurrence (renamed
// elements, changed references, repeated occurrences, paths of references alone), with the
// figures of each side as --format count gives them; the fields that differ, moves, and the
// formats' marks and lists. The reader of the sides has a test of its
// own (result_reader_test.cpp).
#include "cli/compare/comparison.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/compare/compare_formats.h"
#include "cli/output/occurrences.h"

namespace {

namespace json = boost::json;
using advfilter_cli::compare::Comparison;
using advfilter_cli::compare::ComparisonBuilder;
using advfilter_cli::compare::Mark;
using Side = ComparisonBuilder::Side;

// Paths written as "ID:Type:Name|attribute=value|..." elements ("Name" defaults to the ID).
using Spec = std::vector<std::vector<std::string>>;

void Add(ComparisonBuilder& b, Side side, const Spec& paths) {
  b.BeginSide(side);
  for (const std::vector<std::string>& path : paths) {
    std::vector<std::uint32_t> elements;
    for (const std::string& text : path) {
      const std::size_t bar = text.find('|');
      const std::string e = text.substr(0, bar);
      std::vector<std::pair<std::string, std::string>> attributes;
      for (std::size_t at = bar; at != std::string::npos;) {
        const std::size_t next = text.find('|', at + 1);
        const std::string pair =
            text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        attributes.emplace_back(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
        at = next;
      }
      std::vector<advfilter_cli::compare::AttributeView> views;
      for (const auto& [name, value] : attributes) views.push_back({name, value});
      const std::size_t a = e.find(':');
      const std::size_t z = e.find(':', a + 1);
      const std::string id = e.substr(0, a);
      const std::string type = e.substr(a + 1, z == std::string::npos ? z : z - a - 1);
      const std::string name = z == std::string::npos ? id : e.substr(z + 1);
      elements.push_back(b.Pool().Intern(id, type, name, views));
    }
    b.AddPath(elements.data(), elements.size());
  }
  b.EndSide(0);
}

std::string Document(const Comparison& c, const char* format = "compact", bool same = false) {
  std::string text;
  advfilter_cli::OutputSink out(text);
  advfilter_cli::compare::CompareDocument doc;
  doc.comparison = &c;
  doc.same = same;
  advfilter_cli::compare::WriteComparison(doc, format, out);
  out.Flush();
  return text;
}

advfilter_cli::compare::CompareOptions ByObject() {
  advfilter_cli::compare::CompareOptions options;
  options.byObject = true;
  return options;
}

std::unique_ptr<Comparison> Compare(const Spec& left, const Spec& right, Side first = Side::kLeft,
                                    advfilter_cli::compare::CompareOptions options = {}) {
  ComparisonBuilder b("L", "R", std::move(options));
  if (first == Side::kLeft) {
    Add(b, Side::kLeft, left);
    Add(b, Side::kRight, right);
  } else {
    Add(b, Side::kRight, right);
    Add(b, Side::kLeft, left);
  }
  return b.Finish();
}

// The last element's name of each path of a list of the comparison document.
std::vector<std::string> Ends(const json::value& doc, const char* list) {
  std::vector<std::string> ends;
  for (const json::value& path : doc.at(list).as_array()) {
    const json::value& p = path.is_object() ? path.at("right") : path;
    ends.emplace_back(p.as_array().back().at("name").as_string());
  }
  return ends;
}

const std::vector<std::string> kWheel1 = {"B:Assembly", "W1:VPMInstance:Wheel.1", "WA:Assembly",
                                          "R1:VPMInstance:Rim.1", "RIM:Part:Rim"};
const std::vector<std::string> kWheel2 = {"B:Assembly", "W2:VPMInstance:Wheel.2", "WA:Assembly",
                                          "R1:VPMInstance:Rim.1", "RIM:Part:Rim"};

TEST(Comparison, MatchesPathsByOccurrence) {
  struct Case {
    const char* what;
    Spec left;
    Spec right;
    std::vector<std::string> onlyLeft, onlyRight, changed;  // end names
    std::size_t same;
  };
  std::vector<std::string> renamed = kWheel1;
  renamed[4] = "RIM:Part:Rim Mk2";
  std::vector<std::string> otherReference = kWheel1;
  otherReference[4] = "TUB:Part:Tubeless";
  std::vector<std::string> renamedInstance = kWheel1;
  renamedInstance[1] = "W1:VPMInstance:Front wheel";
  std::vector<std::string> otherInstance = kWheel1;
  otherInstance[3] = "R9:VPMInstance:Rim.9";
  const Case cases[] = {
      {"the same", {kWheel1, kWheel2}, {kWheel2, kWheel1}, {}, {}, {}, 2},
      {"a renamed object", {kWheel1, kWheel2}, {renamed, kWheel2}, {}, {}, {"Rim Mk2"}, 1},
      {"another reference under the instance",
       {kWheel1},
       {otherReference},
       {},
       {},
       {"Tubeless"},
       0},
      {"a renamed instance", {kWheel1}, {renamedInstance}, {}, {}, {"Rim"}, 0},
      {"another instance", {kWheel1}, {otherInstance}, {"Rim"}, {"Rim"}, {}, 0},
      {"one side empty", {kWheel1, kWheel2}, {}, {"Rim", "Rim"}, {}, {}, 0},
      // An occurrence twice on one side, once on the other: matched in order, one path left.
      {"a repeated occurrence", {kWheel1, kWheel1}, {kWheel1}, {"Rim"}, {}, {}, 1},
      // Three times against twice, between other paths: each matched once, in order.
      {"repeated three times",
       {kWheel1, kWheel2, kWheel1, kWheel1},
       {kWheel1, kWheel1, kWheel2},
       {"Rim"},
       {},
       {},
       3},
      {"repeated on both sides, one renamed",
       {kWheel1, kWheel1},
       {kWheel1, renamed},
       {},
       {},
       {"Rim Mk2"},
       1},
      // Paths of references alone: each reference names its level.
      {"references alone",
       {{"B:Assembly", "WA:Assembly", "RIM:Part"}},
       {{"B:Assembly", "WA:Assembly", "RIM:Part:Rim v2"}, {"B:Assembly", "WB:Assembly"}},
       {},
       {"WB"},
       {"Rim v2"},
       0},
  };
  for (const Case& c : cases) {
    // The same whichever side is read first (a document side is read before a filter side).
    for (const Side first : {Side::kLeft, Side::kRight}) {
      SCOPED_TRACE(std::string(c.what) + (first == Side::kLeft ? ", left first" : ", right first"));
      ComparisonBuilder b("L", "R", {});
      if (first == Side::kLeft) {
        Add(b, Side::kLeft, c.left);
        Add(b, Side::kRight, c.right);
      } else {
        Add(b, Side::kRight, c.right);
        Add(b, Side::kLeft, c.left);
      }
      const std::unique_ptr<Comparison> result = b.Finish();
      const json::value doc = json::parse(Document(*result));
      EXPECT_EQ(Ends(doc, "only_left"), c.onlyLeft);
      EXPECT_EQ(Ends(doc, "only_right"), c.onlyRight);
      EXPECT_EQ(Ends(doc, "changed"), c.changed);
      EXPECT_EQ(doc.at("same"), c.same);
      EXPECT_EQ(result->Differ(),
                !c.onlyLeft.empty() || !c.onlyRight.empty() || !c.changed.empty());
      // Every path of both sides is an entry, with its number in its side's document.
      std::size_t left = 0;
      std::size_t right = 0;
      for (const Comparison::Entry& e : result->Entries()) {
        left += e.leftNumber != Comparison::kNone;
        right += e.rightNumber != Comparison::kNone;
      }
      EXPECT_EQ(left, c.left.size());
      EXPECT_EQ(right, c.right.size());
      for (const char* side : {"left", "right"}) {
        EXPECT_EQ(doc.at(side).at("paths"), (side[0] == 'l' ? c.left : c.right).size());
      }
    }
  }
}

// The figures of each side are those of --format count for the same paths.
TEST(Comparison, SidesAreCountedAsCountCountsThem) {
  const Spec paths = {kWheel1,
                      kWheel2,
                      {"B:Assembly", "D1:VPMInstance", "DA:Assembly"},
                      {"B:Assembly", "WA:Assembly", "RIM:Part"},
                      {"B:Assembly", "X1:VPMInstance"}};
  VakPathsArray modulePaths;
  for (const std::vector<std::string>& path : paths) {
    VakListValVakPLMID p;
    for (const std::string& e : path) {
      const std::size_t a = e.find(':');
      const std::size_t z = e.find(':', a + 1);
      p.Append(VakPLMID::FromPhysicalId(e.substr(0, a),
                                        e.substr(a + 1, z == std::string::npos ? z : z - a - 1),
                                        z == std::string::npos ? e.substr(0, a) : e.substr(z + 1)));
    }
    modulePaths.Append(p);
  }
  const advfilter_cli::OccurrenceCounts counts = advfilter_cli::CountOccurrences(modulePaths);
  ComparisonBuilder b("L", "R", {});
  Add(b, Side::kLeft, paths);
  Add(b, Side::kRight, {});
  const std::unique_ptr<Comparison> result = b.Finish();
  EXPECT_EQ(result->Left().occurrences, counts.occurrences);
  EXPECT_EQ(result->Left().distinctObjects, counts.objects);
  EXPECT_EQ(result->Left().occurrences, 9u);
}

// A path a thousand levels deep: its lines stop growing with the depth past level 30.
TEST(Comparison, TheTreeOfADeepPathIsIndentedAsFarAsLevel30) {
  std::vector<std::string> deep = {"B:Assembly"};
  for (int level = 1; level <= 1000; ++level) {
    deep.push_back("I" + std::to_string(level) + ":VPMInstance:i");
    deep.push_back("A" + std::to_string(level) + ":Assembly:a");
  }
  ComparisonBuilder b("L", "R", {});
  Add(b, Side::kLeft, {deep});
  Add(b, Side::kRight, {});
  const std::unique_ptr<Comparison> c = b.Finish();
  std::string text;
  advfilter_cli::OutputSink out(text);
  advfilter_cli::compare::CompareDocument doc;
  doc.comparison = c.get();
  advfilter_cli::compare::WriteComparison(doc, "tree", out);
  out.Flush();
  EXPECT_NE(text.find("\n-" + std::string(61, ' ') + "a [i] (Assembly)\n"), std::string::npos);
  EXPECT_NE(text.find("\n-" + std::string(61, ' ') + "(level 1000) a [i] (Assembly) *\n"),
            std::string::npos);
  EXPECT_LT(text.size(), 100000u);
}

TEST(Comparison, ByObjectCountsTheEndsOfEachSide) {
  ComparisonBuilder b("L", "R", ByObject());
  Add(b, Side::kLeft, {kWheel1, kWheel2, {"B:Assembly", "D1:VPMInstance", "DA:Assembly"}});
  Add(b, Side::kRight,
      {kWheel1,
       {"B:Assembly", "D1:VPMInstance", "DA:Assembly"},
       {"B:Assembly", "S1:VPMInstance", "SP:Part:Seat Post"}});
  const json::value doc = json::parse(Document(*b.Finish()));
  EXPECT_EQ(doc.at("objects"), json::parse(R"([
      {"object":{"physicalid":"RIM","type":"Part","name":"Rim"},"left":2,"right":1},
      {"object":{"physicalid":"SP","type":"Part","name":"Seat Post"},"left":0,"right":1}])"));
  EXPECT_EQ(doc.at("same"), 1);
  EXPECT_FALSE(doc.as_object().contains("only_left"));
}

// A changed path names each field that differs, at any level; --ignore leaves fields out.
TEST(Comparison, NamesTheFieldsThatDiffer) {
  const std::vector<std::string> base = {"B:Assembly", "W1:VPMInstance:Wheel.1",
                                         "WA:Assembly:Wheel|material=Steel|revision=A"};
  struct Case {
    const char* what;
    std::size_t level;
    std::string right;  // the element at `level` on the right
    std::vector<std::string> ignore;
    std::vector<std::string> fields;  // empty: the same
  };
  const Case cases[] = {
      {"a name", 2, "WA:Assembly:Wheel v2|material=Steel|revision=A", {}, {"name"}},
      {"an attribute's value",
       2,
       "WA:Assembly:Wheel|material=Alu|revision=A",
       {},
       {"attributes.material"}},
      {"an attribute more",
       2,
       "WA:Assembly:Wheel|material=Steel|revision=A|colour=red",
       {},
       {"attributes.colour"}},
      {"an attribute less", 2, "WA:Assembly:Wheel|material=Steel", {}, {"attributes.revision"}},
      {"attributes in another order", 2, "WA:Assembly:Wheel|revision=A|material=Steel", {}, {}},
      {"another reference of another type",
       2,
       "WX:Part:Wheel|material=Steel|revision=A",
       {},
       {"physicalid", "type"}},
      {"the instance renamed", 1, "W1:VPMInstance:Front wheel", {}, {"name"}},
      {"a name, left out", 2, "WA:Assembly:Wheel v2|material=Steel|revision=A", {"name"}, {}},
      {"a name and an attribute, the attribute left out",
       2,
       "WA:Assembly:Wheel v2|material=Alu|revision=A",
       {"attributes.material"},
       {"name"}},
      {"another reference, its identifier left out",
       2,
       "WX:Assembly:Wheel|material=Steel|revision=A",
       {"physicalid"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> right = base;
    right[c.level] = c.right;
    advfilter_cli::compare::CompareOptions options;
    for (const std::string& field : c.ignore) ASSERT_TRUE(options.Ignore(field));
    const json::value doc = json::parse(Document(*Compare({base}, {right}, Side::kLeft, options)));
    if (c.fields.empty()) {
      EXPECT_EQ(doc.at("same"), 1);
      EXPECT_TRUE(doc.at("changed").as_array().empty());
      continue;
    }
    ASSERT_EQ(doc.at("changed").as_array().size(), 1u) << doc;
    json::array expected;
    for (const std::string& f : c.fields) expected.emplace_back(f);
    EXPECT_EQ(doc.at("changed").at(0).at("fields"), expected);
  }
  advfilter_cli::compare::CompareOptions options;
  EXPECT_FALSE(options.Ignore("material"));
  EXPECT_FALSE(options.Ignore("attributes."));
}

// The tree tells an instance's attribute from its object's: each with its own two values, the
// instance's after its name; either may change while the other stays.
TEST(Formats, TheTreeTellsAnInstancesAttributeFromItsObjects) {
  struct Case {
    const char* what;
    std::string leftInstance, leftObject, rightInstance, rightObject;
    const char* change;
  };
  const std::vector<Case> cases = {
      {"the instance gains one", "R1:VPMInstance:Rim.1", "RIM:Part:Rim|material=Aluminium",
       "R1:VPMInstance:Rim.1|material=Chrome", "RIM:Part:Rim|material=Aluminium",
       "material [Rim.1] (none) -> Chrome"},
      {"the object's changes under an instance that keeps its own",
       "R1:VPMInstance:Rim.1|material=Chrome", "RIM:Part:Rim|material=Aluminium",
       "R1:VPMInstance:Rim.1|material=Chrome", "RIM:Part:Rim|material=Steel",
       "material Aluminium -> Steel"},
      {"both change", "R1:VPMInstance:Rim.1|material=Chrome", "RIM:Part:Rim|material=Aluminium",
       "R1:VPMInstance:Rim.2|material=Gold", "RIM:Part:Rim|material=Steel",
       "material Aluminium -> Steel, name, material [Rim.2] Chrome -> Gold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<Comparison> cmp =
        Compare({{"B:Assembly", c.leftInstance, c.leftObject}},
                {{"B:Assembly", c.rightInstance, c.rightObject}});
    const std::string tree = Document(*cmp, "tree");
    const std::size_t at = tree.find(" * changed: ");
    ASSERT_NE(at, std::string::npos) << tree;
    EXPECT_EQ(tree.substr(at + 12, tree.find('\n', at) - at - 12), c.change) << tree;
  }
}

// With --attribute the csv has a result's columns of them, NAME then instance_NAME in the order
// asked, before "fields": each row the values of its path's end on its side.
TEST(Formats, TheCsvHasTheColumnsOfTheAttributesAsked) {
  const std::unique_ptr<Comparison> c =
      Compare({{"B:Assembly", "R1:VPMInstance:Rim.1", "RIM:Part:Rim|material=Steel|revision=A"}},
              {{"B:Assembly", "R1:VPMInstance:Rim.1|material=Chrome",
                "RIM:Part:Rim|material=Steel, brushed|revision=A"}});
  std::string text;
  {
    advfilter_cli::OutputSink out(text);
    advfilter_cli::compare::CompareDocument doc;
    doc.comparison = c.get();
    doc.attributes = {"revision", "material"};
    advfilter_cli::compare::WriteComparison(doc, "csv", out);
    out.Flush();
  }
  std::vector<std::string> rows;
  std::istringstream lines(text);
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 3u) << text;
  const std::string columns = ",revision,material,instance_revision,instance_material,fields\r";
  EXPECT_TRUE(rows[0].ends_with("path_names" + columns)) << rows[0];
  EXPECT_TRUE(rows[1].ends_with(",B/Rim,A,Steel,,,attributes.material\r")) << rows[1];
  EXPECT_TRUE(rows[2].ends_with(",B/Rim,A,\"Steel, brushed\",,Chrome,attributes.material\r"))
      << rows[2];
}

// The seat re-parented from the frame to the drive, three parts given other attributes.
const Spec kBefore = {
    {"B:Assembly", "F1:VPMInstance:Frame.1", "FA:Assembly:Frame", "S1:VPMInstance:Seat.1",
     "SA:Assembly:Seat", "P1:VPMInstance:Post.1", "PP:Part:Post"},
    {"B:Assembly", "F1:VPMInstance:Frame.1", "FA:Assembly:Frame", "S1:VPMInstance:Seat.1",
     "SA:Assembly:Seat", "C1:VPMInstance:Clamp.1", "CP:Part:Clamp"},
    {"B:Assembly", "F1:VPMInstance:Frame.1", "FA:Assembly:Frame", "K1:VPMInstance:Fork.1",
     "KP:Part:Fork|material=Steel"},
    {"B:Assembly", "D1:VPMInstance:Drive.1", "DA:Assembly:Drive", "M1:VPMInstance:Motor.1",
     "MP:Part:Motor|material=Copper"},
    {"B:Assembly", "D1:VPMInstance:Drive.1", "DA:Assembly:Drive", "X1:VPMInstance:Ctrl.1",
     "XP:Part:Ctrl|revision=A"},
};
Spec Reparented(const std::string& seat = "SA:Assembly:Seat",
                const std::string& instance = "S1:VPMInstance:Seat.1") {
  Spec after = kBefore;
  for (std::size_t p = 0; p < 2; ++p) {
    after[p][1] = "D1:VPMInstance:Drive.1";
    after[p][2] = "DA:Assembly:Drive";
    after[p][3] = instance;
    after[p][4] = seat;
  }
  after[2][4] = "KP:Part:Fork|material=Aluminium";
  after[3][4] = "MP:Part:Motor|material=Silver";
  after[4][4] = "XP:Part:Ctrl|revision=B";
  return after;
}

TEST(Comparison, AReparentedSubAssemblyIsOneMove) {
  for (const Side first : {Side::kLeft, Side::kRight}) {
    SCOPED_TRACE(first == Side::kLeft ? "left first" : "right first");
    const std::unique_ptr<Comparison> c = Compare(kBefore, Reparented(), first);
    const json::value doc = json::parse(Document(*c));
    EXPECT_TRUE(doc.at("only_left").as_array().empty()) << doc;
    EXPECT_TRUE(doc.at("only_right").as_array().empty()) << doc;
    EXPECT_EQ(doc.at("same"), 0);
    EXPECT_EQ(Ends(doc, "changed"), (std::vector<std::string>{"Fork", "Motor", "Ctrl"}));
    const json::array& moved = doc.at("moved").as_array();
    ASSERT_EQ(moved.size(), 1u) << doc;
    EXPECT_EQ(moved[0].at("instance").at("physicalid"), "S1");
    const auto ids = [](const json::value& path) {
      std::string text;
      for (const json::value& e : path.as_array())
        text += std::string(e.at("physicalid").as_string()) + "/";
      return text;
    };
    EXPECT_EQ(ids(moved[0].at("left")), "B/F1/FA/S1/SA/");
    EXPECT_EQ(ids(moved[0].at("right")), "B/D1/DA/S1/SA/");
    EXPECT_EQ(moved[0].at("paths"), 2);
    EXPECT_EQ(moved[0].at("fields"), json::array());
    EXPECT_EQ(c->MovedPaths(), 2u);
    EXPECT_TRUE(c->Differ());
    const std::string tree = Document(*c, "tree");
    EXPECT_NE(tree.find("  Fork [Fork.1] (Part) * changed: material Steel -> Aluminium\n"),
              std::string::npos)
        << tree;
    EXPECT_NE(tree.find("> " + std::string(4, ' ') +
                        "Seat [Seat.1] (Assembly) moved from B/Frame.1 (2 paths)\n"),
              std::string::npos)
        << tree;
  }
  // The moved seat renamed too: still the one move, which names what changed besides its place.
  const json::value renamed =
      json::parse(Document(*Compare(kBefore, Reparented("SA:Assembly:Seat v2"))));
  ASSERT_EQ(renamed.at("moved").as_array().size(), 1u);
  EXPECT_EQ(renamed.at("moved").at(0).at("fields"), json::parse(R"(["name"])"));
  EXPECT_EQ(renamed.at("changed").as_array().size(), 3u);
  // The seat put under the drive by another instance: no instance moved (the post and the clamp
  // stay under the seat), the seat's paths are on one side each. Nor is one use of a reference
  // against another use of it (the rim under the one wheel, then under the other) a move.
  const json::value replaced = json::parse(
      Document(*Compare(kBefore, Reparented("SA:Assembly:Seat", "S2:VPMInstance:Seat.2"))));
  EXPECT_TRUE(replaced.at("moved").as_array().empty()) << replaced;
  EXPECT_EQ(Ends(replaced, "only_left"), (std::vector<std::string>{"Post", "Clamp"}));
  EXPECT_EQ(Ends(replaced, "only_right"), (std::vector<std::string>{"Post", "Clamp"}));
  const json::value otherUse = json::parse(Document(*Compare({kWheel1}, {kWheel2})));
  EXPECT_TRUE(otherUse.at("moved").as_array().empty()) << otherUse;
  EXPECT_EQ(Ends(otherUse, "only_left"), (std::vector<std::string>{"Rim"}));
}

// One comparison with a path of every mark: each format lists the differences only (the same
// path with --same), and every format marks each path as the document lists it.
TEST(Formats, TheMarksAgreeAndOnlyTheDifferencesAreListed) {
  Spec left = kBefore;
  Spec right = Reparented();
  right.erase(right.begin() + 3, right.end());  // the motor and the controller: only left
  right[2][4] = "KP:Part:Fork|material=Steel";  // the fork: the same
  right.push_back({"B:Assembly", "D1:VPMInstance:Drive.1", "DA:Assembly:Drive",
                   "H1:VPMInstance:Hub.1", "HP:Part:Hub|material=Steel"});  // only right
  left.push_back({"B:Assembly", "W1:VPMInstance:Wheel.1", "WP:Part:Wheel"});
  right.push_back({"B:Assembly", "W1:VPMInstance:Wheel.1", "WP:Part:Wheel v2"});  // changed
  const std::unique_ptr<Comparison> c = Compare(left, right);
  for (const bool same : {false, true}) {
    SCOPED_TRACE(same ? "--same" : "differences only");
    const json::value doc = json::parse(Document(*c, "compact", same));
    EXPECT_EQ(Ends(doc, "only_left"), (std::vector<std::string>{"Motor", "Ctrl"}));
    EXPECT_EQ(Ends(doc, "only_right"), (std::vector<std::string>{"Hub"}));
    EXPECT_EQ(Ends(doc, "changed"), (std::vector<std::string>{"Wheel v2"}));
    EXPECT_EQ(doc.at("moved").as_array().size(), 1u);
    EXPECT_EQ(doc.at("same"), 1);
    EXPECT_EQ(doc.as_object().contains("same_paths"), same);
    if (same) {
      EXPECT_EQ(Ends(doc, "same_paths"), (std::vector<std::string>{"Fork"}));
    }

    std::map<std::string, std::size_t> csv;
    std::istringstream rows(Document(*c, "csv", same));
    for (std::string row; std::getline(rows, row);) ++csv[row.substr(0, row.find(','))];
    std::map<std::string, std::size_t> expected = {
        {"side", 1}, {"left", 2}, {"right", 1}, {"changed", 2}, {"moved", 2}};
    if (same) expected["same"] = 1;
    EXPECT_EQ(csv, expected);

    std::map<std::string, std::size_t> lines;
    std::istringstream jsonl(Document(*c, "jsonl", same));
    std::string first;
    std::getline(jsonl, first);
    EXPECT_EQ(first, R"({"rc":0,"rc_hex":"0x00000000","only_left":2,"only_right":1,"changed":1,)"
                     R"("moved":1,"errors":0,"exchanges":0})");
    for (std::string line; std::getline(jsonl, line);) {
      ++lines[std::string(json::parse(line).as_object().begin()->key())];
    }
    std::map<std::string, std::size_t> expectedLines = {
        {"left", 1},    {"right", 1}, {"only_left", 2}, {"only_right", 1},
        {"changed", 1}, {"moved", 1}, {"same", 1}};
    if (same) expectedLines["same_paths"] = 1;
    EXPECT_EQ(lines, expectedLines);

    // The tree: each path's line marked as its list, the move once, the legend under it.
    const std::string tree = Document(*c, "tree", same);
    std::map<std::string, char> markOf;
    std::istringstream drawn(tree);
    std::string last;
    for (std::string line; std::getline(drawn, line); last = line) {
      for (const char* part : {"Post", "Clamp", "Fork", "Motor", "Ctrl", "Hub", "Wheel", "Seat"}) {
        if (line.find(std::string("  ") + part + " [") != std::string::npos) markOf[part] = line[0];
      }
    }
    std::map<std::string, char> expectedMarks = {
        {"Motor", '-'}, {"Ctrl", '-'}, {"Hub", '+'}, {"Wheel", '~'}, {"Seat", '>'}};
    if (same) expectedMarks["Fork"] = ' ';
    EXPECT_EQ(markOf, expectedMarks) << tree;
    EXPECT_EQ(last, "marks: - left only, + right only, ~ changed, > moved, blank the same");
  }
  // The page: a mark per path of the lists and the same, and one move (its node, its paths).
  const std::string page = Document(*c, "html");
  const std::string part = "<script type=\"application/json\" class=\"part\"";
  std::map<std::int64_t, std::size_t> marks;
  std::string moved;
  for (std::size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) {
    const std::size_t start = page.find('>', at) + 1;
    const json::object o =
        json::parse(page.substr(start, page.find("</script>", start) - start)).as_object();
    const std::string_view digits = "0123456789ABCDEFGHIJKLMNOPQRSTUV";  // one-digit numbers
    if (o.at("c") == "mark") {
      for (const char digit : o.at("v").as_string())
        ++marks[static_cast<std::int64_t>(digits.find(digit))];
    }
    if (o.at("c") == "moved") moved += o.at("v").as_string();
  }
  EXPECT_EQ(marks, (std::map<std::int64_t, std::size_t>{{1, 1}, {2, 2}, {4, 1}, {8, 1}, {16, 2}}));
  EXPECT_EQ(moved.substr(1, 1), "2") << moved;  // after the node: the paths that moved
}

// The page's data read back: the numbers of each column, the texts of each, the last block.
struct PageColumns {
  std::map<std::string, std::vector<std::int64_t>> numbers;
  std::map<std::string, std::vector<std::string>> texts;
  json::object header;
};
PageColumns ColumnsOf(const std::string& page) {
  PageColumns d;
  static const std::string kDigits =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
  for (const std::string open : {"<script type=\"application/json\" class=\"part\"",
                                 "<script type=\"application/json\" id=\"data\""}) {
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
      const std::size_t start = page.find('>', at) + 1;
      json::object o =
          json::parse(page.substr(start, page.find("</script>", start) - start)).as_object();
      if (!o.contains("c")) {
        d.header = std::move(o);
        continue;
      }
      const std::string c(o.at("c").as_string());
      if (!o.at("v").is_string()) {
        for (const json::value& t : o.at("v").as_array()) d.texts[c].emplace_back(t.as_string());
        continue;
      }
      std::int64_t v = 0;
      for (const char digit : o.at("v").as_string()) {
        const auto x = static_cast<std::int64_t>(kDigits.find(digit));
        if (x >= 32) {
          v = v * 32 + (x - 32);
        } else {
          d.numbers[c].push_back(v * 32 + x);
          v = 0;
        }
      }
    }
  }
  return d;
}

// The page of a move holds every path of both sides: those of the move below its row at the
// new place, marked moved, an element of them renamed shown with its left name.
TEST(Formats, ThePageHoldsThePathsOfAMoveBelowIt) {
  Spec right = Reparented();
  right[0][6] = "PP:Part:Post v2";
  const std::unique_ptr<Comparison> c = Compare(kBefore, right);
  ASSERT_EQ(c->Moves().size(), 1u);
  const PageColumns d = ColumnsOf(Document(*c, "html"));
  EXPECT_EQ(d.header.at("paths"), 5);  // both sides have 5; the seat's 2 are the move's
  const std::vector<std::string>& names = d.texts.at("names");
  const auto unzig = [](std::int64_t z) { return z % 2 == 0 ? z / 2 : -(z + 1) / 2; };
  std::vector<std::int64_t> parent, object;
  for (std::size_t x = 0; x < d.numbers.at("up").size(); ++x) {
    const std::int64_t up = d.numbers.at("up")[x];
    parent.push_back(up == 0 ? -1 : static_cast<std::int64_t>(x) - up);
  }
  std::int64_t last = 0;
  for (const std::int64_t o : d.numbers.at("object")) object.push_back(last += unzig(o));
  // The names of a node and of those above it, from the top.
  const auto place = [&](std::int64_t x) {
    std::string text;
    for (; x >= 0; x = parent[x]) text = "/" + names.at(object.at(x)) + text;
    return text;
  };
  std::multiset<std::pair<std::string, std::int64_t>> ends;
  last = 0;
  const std::vector<std::int64_t>& marks = d.numbers.at("mark");
  for (std::size_t p = 0; p < d.numbers.at("end").size(); ++p) {
    last += unzig(d.numbers.at("end")[p]);
    ends.insert({place(last), marks.at(p)});
  }
  const auto m = [](Mark mark) { return static_cast<std::int64_t>(mark); };
  EXPECT_EQ(ends, (std::multiset<std::pair<std::string, std::int64_t>>{
                      {"/B/Drive/Seat/Post v2", m(Mark::kMoved)},
                      {"/B/Drive/Seat/Clamp", m(Mark::kMoved)},
                      {"/B/Frame/Fork", m(Mark::kChanged)},
                      {"/B/Drive/Motor", m(Mark::kChanged)},
                      {"/B/Drive/Ctrl", m(Mark::kChanged)}}));
  // The move's row: its node, its 2 paths; the renamed post told once with its left name.
  const std::vector<std::int64_t>& moved = d.numbers.at("moved");
  ASSERT_GE(moved.size(), 2u);
  EXPECT_EQ(place(moved[0]), "/B/Drive/Seat");
  EXPECT_EQ(moved[1], 2);
  const std::vector<std::int64_t>& was = d.numbers.at("was");
  ASSERT_EQ(was.size() % 3, 0u);
  std::set<std::string> told;
  for (std::size_t k = 0; k + 2 < was.size(); k += 3) {
    if (place(was[k]).starts_with("/B/Drive/Seat")) {
      told.insert(place(was[k]) + " was " + names.at(was[k + 1] - 1));
    }
  }
  EXPECT_EQ(told, (std::set<std::string>{"/B/Drive/Seat/Post v2 was Post"}));
}

// Two identical results: the document holds the figures alone, whatever their size.
TEST(Formats, TwoIdenticalResultsGiveASmallDocument) {
  Spec paths;
  for (int i = 0; i < 5000; ++i) {
    paths.push_back({"B:Assembly", "I" + std::to_string(i) + ":VPMInstance:i", "P:Part:Part"});
  }
  const std::unique_ptr<Comparison> c = Compare(paths, paths);
  EXPECT_LT(Document(*c).size(), 400u) << Document(*c);
  EXPECT_EQ(json::parse(Document(*c)).at("same"), 5000);
  EXPECT_EQ(Document(*c, "csv"),
            "side,list,path,step,physicalid,type,name,instance_physicalid,"
            "instance_name,depth,occurrence,occurrence_id,path_names,fields\r\n");
  const std::string tree = Document(*c, "tree");
  EXPECT_NE(tree.find("5000 the same\nno differences\nmarks: "), std::string::npos) << tree;
  EXPECT_FALSE(c->Differ());
}

// --by object: an object renamed or with other attributes is changed, with both identifiers.
TEST(Comparison, ByObjectTellsARenamedObject) {
  const json::value doc = json::parse(Document(
      *Compare({kWheel1, {"B:Assembly", "S1:VPMInstance", "SP:Part:Seat Post|material=Steel"}},
               {kWheel1, {"B:Assembly", "S1:VPMInstance", "SP:Part:Seat Pillar|material=Alu"}},
               Side::kLeft, ByObject())));
  EXPECT_EQ(doc.at("objects"), json::parse(R"([{
      "object": {"physicalid":"SP","type":"Part","name":"Seat Post","attributes":{"material":"Steel"}},
      "left": 1, "right": 1,
      "right_object": {"physicalid":"SP","type":"Part","name":"Seat Pillar",
                       "attributes":{"material":"Alu"}},
      "fields": ["name", "attributes.material"]}])"));
  EXPECT_EQ(doc.at("same"), 1);  // the rim
}

}  // namespace
