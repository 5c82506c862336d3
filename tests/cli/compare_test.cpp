// The parts of advfilter compare on small results: the matching by occurrence (renamed
// elements, changed references, repeated occurrences, paths of references alone), with the
// figures of each side as --format count gives them. The reader of the sides has a test of its
// own (result_reader_test.cpp).
#include "cli/compare/comparison.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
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

// Paths written as "ID:Type:Name" elements ("Name" defaults to the ID).
using Spec = std::vector<std::vector<std::string>>;

void Add(ComparisonBuilder& b, Side side, const Spec& paths) {
  b.BeginSide(side);
  for (const std::vector<std::string>& path : paths) {
    std::vector<std::uint32_t> elements;
    for (const std::string& e : path) {
      const std::size_t a = e.find(':');
      const std::size_t z = e.find(':', a + 1);
      const std::string id = e.substr(0, a);
      const std::string type = e.substr(a + 1, z == std::string::npos ? z : z - a - 1);
      const std::string name = z == std::string::npos ? id : e.substr(z + 1);
      elements.push_back(b.Pool().Intern(id, type, name));
    }
    b.AddPath(elements.data(), elements.size());
  }
  b.EndSide(0);
}

std::string Document(const Comparison& c) {
  std::string text;
  advfilter_cli::OutputSink out(text);
  advfilter_cli::compare::CompareDocument doc;
  doc.comparison = &c;
  advfilter_cli::compare::WriteComparison(doc, "compact", out);
  out.Flush();
  return text;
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
      ComparisonBuilder b("L", "R", false);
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
  ComparisonBuilder b("L", "R", false);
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
  ComparisonBuilder b("L", "R", false);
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
  ComparisonBuilder b("L", "R", true);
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

}  // namespace
