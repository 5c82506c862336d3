// The expand answer as it is written while the expands are walked: pieces of a bounded size
// whatever the shape of the structure, the same paths as a whole walk, limits that stop the walk
// where they stopped the count, and JSON whatever the database holds.

#include "server/answers.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/database.h"
#include "server/structure.h"
#include "server/types.h"
#include "tests/support/temp_dir.h"

namespace refserver {
namespace {

namespace json = boost::json;

// A long identifier, as real ones are, so that long paths make long answers.
std::string Id(const std::string& name) { return name + std::string(32 - name.size(), '.'); }

class AnswersTest : public ::testing::Test {
 protected:
  Database& Db() {
    if (!db_) {
      db_ = std::make_unique<Database>(folder_.File("answers.db"));
      db_->Begin();
      AddStandardTypes(*db_);
    }
    return *db_;
  }
  void Object(const std::string& name, const char* type, const std::string& shown = "") {
    Db().AddObject({Id(name), type, shown.empty() ? name : shown, {}});
  }
  void Instance(const std::string& name, const std::string& parent, const std::string& child,
                const std::string& shown = "") {
    Db().AddRelation(
        {Id(name), "VPMInstance", shown.empty() ? name : shown, Id(parent), Id(child), {}});
  }
  const Structure& Load() {
    Db().Commit();
    structure_ = Structure::Load(Db());
    return structure_;
  }

  // Counts, then writes the answer of one expand from `root` in pieces of about `budget`
  // bytes; `largest` receives the size of the largest piece.
  json::object Answer(const std::string& root, long maxPaths, long timeoutMs, std::size_t budget,
                      std::size_t& largest) {
    AnsweredExpand e;
    e.label = "L";
    e.root = static_cast<std::uint32_t>(structure_.FindObject(Id(root)));
    e.keep = Condition::Parse("flattenedtaxonomies:\"types/Part\"");
    e.maxPaths = maxPaths;
    e.timeoutMs = timeoutMs;
    const ExpandOutcome counted = CountPaths(structure_, e.Spec());
    e.paths = counted.paths;
    e.stoppedBy = counted.stoppedBy;
    std::vector<AnsweredExpand> expands;
    expands.push_back(std::move(e));
    auto writer = ExpandAnswer(structure_, std::move(expands), true, {"physicalid", "kz4m:label"},
                               {"physicalid", "kz4m:label"});
    std::string whole, piece;
    largest = 0;
    for (bool more = true; more;) {
      piece.clear();
      more = writer->Write(piece, budget);
      largest = std::max(largest, piece.size());
      whole += piece;
    }
    boost::system::error_code ec;
    json::value v = json::parse(whole, ec);  // refuses text that is not UTF-8
    EXPECT_FALSE(ec) << ec.message();
    return ec ? json::object() : v.as_object();
  }

  // The paths of an answer, after checking that each element came as an item before its path
  // and that a path alternates objects and the relations between them.
  static std::vector<std::vector<std::string>> Paths(const json::object& answer) {
    std::vector<std::vector<std::string>> paths;
    std::set<std::string> objects, relations;
    std::map<std::string, std::pair<std::string, std::string>> ends;
    for (const json::value& v : answer.at("results").as_array()) {
      const json::object& item = v.as_object();
      if (const auto* path = item.if_contains("Path")) {
        std::vector<std::string> ids;
        for (const json::value& id : path->as_array()) ids.emplace_back(id.as_string());
        for (std::size_t i = 0; i < ids.size(); ++i) {
          EXPECT_TRUE((i % 2 == 0 ? objects : relations).count(ids[i])) << ids[i];
          if (i % 2 == 1) {
            EXPECT_EQ(ends[ids[i]].first, ids[i - 1]);
            EXPECT_EQ(ends[ids[i]].second, ids.at(i + 1));
          }
        }
        paths.push_back(std::move(ids));
        continue;
      }
      const std::string id(item.at("resourceid").as_string());
      if (item.at("kind") == "relation") {
        relations.insert(id);
        ends[id] = {std::string(item.at("from").as_string()),
                    std::string(item.at("to").as_string())};
      } else {
        EXPECT_TRUE(objects.insert(id).second) << "answered twice: " << id;
      }
    }
    return paths;
  }

  // Levels of two assemblies each, every one holding both of the next level: 2^levels paths.
  void Lattice(int levels) {
    Object("R", "Assembly");
    std::vector<std::string> above{"R"};
    for (int level = 1; level <= levels; ++level) {
      std::vector<std::string> here;
      for (const char* side : {"a", "b"}) {
        here.push_back("L" + std::to_string(level) + side);
        Object(here.back(), level == levels ? "Part" : "Assembly");
      }
      for (const std::string& parent : above) {
        for (const std::string& child : here) Instance(parent + ">" + child, parent, child);
      }
      above = here;
    }
  }

  advfilter_test::TempDir folder_;
  std::unique_ptr<Database> db_;
  Structure structure_;
};

TEST_F(AnswersTest, AVeryLongPathGoesInPiecesOfTheBudget) {
  // A chain 3000 assemblies deep with a part at its end: one path of 6001 identifiers, about
  // 200 KB, in pieces of about 4 KB.
  constexpr int kDepth = 3000;
  Object("A0", "Assembly");
  for (int i = 1; i <= kDepth; ++i) {
    Object("A" + std::to_string(i), i == kDepth ? "Part" : "Assembly");
    Instance("i" + std::to_string(i), "A" + std::to_string(i - 1), "A" + std::to_string(i));
  }
  Load();
  std::size_t largest = 0;
  const json::object answer = Answer("A0", -1, -1, 4096, largest);
  EXPECT_LT(largest, 4096u + 256u);
  const auto paths = Paths(answer);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].size(), 2u * kDepth + 1);
  EXPECT_EQ(paths[0].back(), Id("A3000"));
  EXPECT_EQ(answer.at("partial"), false);
}

TEST_F(AnswersTest, ALimitStopsTheWritingWhereItStoppedTheCount) {
  Lattice(40);  // 2^40 paths: no walk ends
  Load();
  std::size_t largest = 0;
  const json::object answer = Answer("R", 1000, -1, 16384, largest);
  EXPECT_EQ(Paths(answer).size(), 1000u);
  EXPECT_EQ(answer.at("partial"), true);
  const json::object& summary = answer.at("expands").at(0).as_object();
  EXPECT_EQ(summary.at("paths"), 1000);
  EXPECT_EQ(summary.at("stopped_by"), "limit_max_path");

  // Written without a limit of time, the answer holds what the count found in its time.
  const json::object timed = Answer("R", -1, 2, 16384, largest);
  const std::size_t counted = timed.at("expands").at(0).at("paths").to_number<std::size_t>();
  EXPECT_EQ(Paths(timed).size(), counted);
  EXPECT_EQ(timed.at("expands").at(0).at("stopped_by"), "limit_timeout_in_ms");
}

TEST_F(AnswersTest, TwoInstancesOfOneReferenceGiveTwoPaths) {
  Lattice(3);
  Load();
  std::size_t largest = 0;
  const auto paths = Paths(Answer("R", -1, -1, 64, largest));
  ASSERT_EQ(paths.size(), 8u);
  EXPECT_EQ(std::set<std::vector<std::string>>(paths.begin(), paths.end()).size(), 8u);
  for (const auto& path : paths) EXPECT_EQ(path.size(), 7u);
}

TEST_F(AnswersTest, TextsThatAreNotUtf8AreAnsweredWithReplacementCharacters) {
  Object("R", "Assembly", "Root \xFF\xFE");
  Object("P", "Part", "Cut \xE2\x82");               // a sequence cut short
  Instance("i", "R", "P", "Bad \xC0\xAF instance");  // an overlong form
  Load();
  std::size_t largest = 0;
  const json::object answer = Answer("R", -1, -1, 4096, largest);
  std::set<std::string> labels;
  for (const json::value& v : answer.at("results").as_array()) {
    if (const auto* label = v.as_object().if_contains("kz4m:label")) {
      labels.emplace(label->as_string());
    }
  }
  EXPECT_EQ(labels, (std::set<std::string>{"Root \xEF\xBF\xBD\xEF\xBF\xBD", "Cut \xEF\xBF\xBD",
                                           "Bad \xEF\xBF\xBD\xEF\xBF\xBD instance"}));
  // The resolution answer too.
  auto writer = ResolveAnswer(
      structure_, Db(),
      json::object{{"physicalids", json::array{Id("R").c_str(), Id("P").c_str(), Id("i").c_str()}}},
      "AdvancedFilter");
  std::string text;
  while (writer->Write(text, 4096)) {
  }
  boost::system::error_code ec;
  const json::value resolved = json::parse(text, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::set<std::string> names;
  for (const json::value& o : resolved.at("objects").as_array()) {
    names.emplace(o.at("name").as_string());
  }
  EXPECT_EQ(names, labels);
}

// Each item holds the members a JSON object would hold once they are set in order: resourceid,
// kind (from and to for a relation), then each selected name; a member set again keeps its place
// and takes the new value, and an attribute that an item lacks sets nothing.
TEST_F(AnswersTest, SelectedMembersAreSetInOrderAsInAJsonObject) {
  Db().AddObject({Id("R"), "Assembly", "Root", {{"color", "red"}, {"kind", "sub\"assembly"}}});
  Db().AddObject({Id("P"), "Part", "Bolt", {{"color", "blue\nish"}, {"color", "grey"}}});
  Db().AddRelation({Id("i"), "VPMInstance", "Bolt.1", Id("R"), Id("P"), {{"mass", "1 kg"}}});
  Load();
  struct Entity {
    const char* id;
    const char* type;
    const char* name;
    const char* globalType;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool relation;
  };
  const std::vector<Entity> entities = {
      {"R",
       "Assembly",
       "Root",
       "PLMCoreReference",
       {{"color", "red"}, {"kind", "sub\"assembly"}},
       false},
      {"i", "VPMInstance", "Bolt.1", "PLMInstance", {{"mass", "1 kg"}}, true},
      {"P", "Part", "Bolt", "PLMCoreReference", {{"color", "blue\nish"}, {"color", "grey"}}, false},
  };
  const std::vector<std::vector<std::string>> selections = {
      {},
      {"physicalid", "kz4m:label", "kz4m:type", "kz4m:globalType"},
      {"name", "type", "kz4m:label", "physicalid", "physicalid"},
      {"color", "kind", "mass", "resourceid"},
      {"mass", "name", "color", "from"},
  };
  for (const auto& selection : selections) {
    SCOPED_TRACE(json::serialize(json::value_from(selection)));
    std::vector<AnsweredExpand> expands(1);
    expands[0].label = "L";
    expands[0].root = static_cast<std::uint32_t>(structure_.FindObject(Id("R")));
    expands[0].paths = CountPaths(structure_, expands[0].Spec()).paths;
    auto writer = ExpandAnswer(structure_, std::move(expands), false, selection, selection);
    std::string text;
    while (writer->Write(text, 1 << 20)) {
    }
    const json::array results = json::parse(text).at("results").as_array();
    ASSERT_EQ(results.size(), entities.size());
    for (std::size_t k = 0; k < entities.size(); ++k) {
      const Entity& e = entities[k];
      json::object want;
      want["resourceid"] = Id(e.id);
      want["kind"] = e.relation ? "relation" : "object";
      if (e.relation) {
        want["from"] = Id("R");
        want["to"] = Id("P");
      }
      for (const std::string& name : selection) {
        if (name == "physicalid") {
          want[name] = Id(e.id);
        } else if (name == "kz4m:label" || name == "name") {
          want[name] = e.name;
        } else if (name == "kz4m:type" || name == "type") {
          want[name] = e.type;
        } else if (name == "kz4m:globalType") {
          want[name] = e.globalType;
        } else {
          for (const auto& [attribute, value] : e.attributes) {
            if (attribute == name) want[name] = value;
          }
        }
      }
      EXPECT_EQ(json::serialize(results[k]), json::serialize(want)) << e.id;
    }
  }
}

// The resolution answers, in the order asked, each identifier that names an object or a
// relation, once per time it is asked, across the groups in which it looks them up and the
// pieces of its budget; the others are left out.
TEST_F(AnswersTest, TheResolutionAnswersInTheOrderAsked) {
  for (int i = 0; i < 60; ++i) {
    Object("o" + std::to_string(i), "Part", "Object " + std::to_string(i));
  }
  Instance("i", "o0", "o1", "Instance");
  Load();
  json::array asked;
  std::vector<std::string> want;
  for (int k = 0; k < 200; ++k) {
    const int i = (k * 7) % 70;  // the unknown o60..o69 among them, and repeats
    const std::string id = k % 50 == 0 ? Id("i") : Id("o" + std::to_string(i));
    asked.emplace_back(id);
    if (k % 50 == 0) {
      want.push_back("Instance");
    } else if (i < 60) {
      want.push_back("Object " + std::to_string(i));
    }
  }
  for (const std::size_t budget : {std::size_t{64}, std::size_t{1} << 20}) {
    SCOPED_TRACE(budget);
    auto writer =
        ResolveAnswer(structure_, Db(), json::object{{"physicalids", asked}}, "AdvancedFilter");
    std::string text, piece;
    for (bool more = true; more;) {
      piece.clear();
      more = writer->Write(piece, budget);
      text += piece;
    }
    std::vector<std::string> names;
    const json::value resolved = json::parse(text);
    for (const json::value& o : resolved.at("objects").as_array()) {
      names.emplace_back(o.at("name").as_string());
    }
    EXPECT_EQ(names, want);
  }
}

}  // namespace
}  // namespace refserver
