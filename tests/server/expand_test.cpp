#include "server/expand.h"

#include <gtest/gtest.h>

#include "tests/server/module_conditions.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/database.h"
#include "server/structure.h"
#include "server/types.h"
#include "tests/support/temp_dir.h"

namespace refserver {
namespace {

using test::kObjectExclusion;
using test::kRelationExclusion;

// Objects are named by their physical identifiers, for readable expectations:
//
//   R -i1-> A -iA1-> P1            A -port-> PORT          A -conn-> C -iC-> P4
//   R -route-> B -iB-> P2          R -i2-> P3 (named Nut)  R -i3-> A (a second instance)
//   P1 -loop-> A (a loop in the data)
class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database db(folder_.File("fixture.db"));
    AddStandardTypes(db);
    auto object = [&db](const char* id, const char* type) { db.AddObject({id, type, id, {}}); };
    object("R", "Assembly");
    object("A", "Assembly");
    object("B", "Assembly");
    object("P1", "Part");
    object("P2", "Part");
    db.AddObject({"P3", "Part", "Nut", {}});
    object("P4", "Part");
    object("PORT", "ElecPort");
    object("C", "ElecConnection");
    auto relation = [&db](const char* id, const char* type, const char* parent, const char* child) {
      db.AddRelation({id, type, id, parent, child, {}});
    };
    relation("i1", "VPMInstance", "R", "A");
    relation("iA1", "VPMInstance", "A", "P1");
    relation("port", "PortAggregation", "A", "PORT");
    relation("conn", "ConnectionAggregation", "A", "C");
    relation("iC", "VPMInstance", "C", "P4");
    relation("route", "HarnessRoute", "R", "B");
    relation("iB", "VPMInstance", "B", "P2");
    relation("i2", "VPMInstance", "R", "P3");
    relation("i3", "VPMInstance", "R", "A");
    relation("loop", "VPMInstance", "P1", "A");
    structure_ = Structure::Load(db);
  }

  // Runs one expand from R and returns what it reached, as identifiers.
  ExpandOutcome Run(ExpandSpec spec) {
    spec.root = static_cast<std::uint32_t>(structure_.FindObject("R"));
    spec.objectCondition = object_ ? &*object_ : nullptr;
    spec.relationCondition = relation_ ? &*relation_ : nullptr;
    spec.keepCondition = &keep_;
    spec.collectPaths = true;
    result_.emplace(structure_);
    return Expand(structure_, spec, *result_);
  }

  std::set<std::string> Reached() const {
    std::set<std::string> ids;
    for (const ExpandEntity& e : result_->Entities()) {
      ids.emplace(e.relation ? structure_.RelationId(e.index) : structure_.ObjectId(e.index));
    }
    return ids;
  }

  // Each path as its identifiers: the root, then per level the relation and its child.
  std::vector<std::vector<std::string>> Paths() const {
    std::vector<std::vector<std::string>> paths;
    for (const auto& p : result_->Paths()) {
      std::vector<std::string> ids{std::string(structure_.ObjectId(p.front()))};
      for (std::size_t i = 1; i < p.size(); ++i) {
        ids.emplace_back(structure_.RelationId(p[i]));
        ids.emplace_back(structure_.ObjectId(structure_.ChildOf(p[i])));
      }
      paths.push_back(ids);
    }
    return paths;
  }

  void UseModuleExclusions(const std::string& extraObject = "") {
    object_ = Condition::Parse(kObjectExclusion +
                               (extraObject.empty() ? "" : " AND (" + extraObject + ")"));
    relation_ = Condition::Parse(kRelationExclusion);
  }

  advfilter_test::TempDir folder_;
  Structure structure_;
  std::optional<Condition> object_, relation_;
  Condition keep_ = Condition::Parse("flattenedtaxonomies:\"types/Part\"");
  std::optional<ExpandResult> result_;
};

using Ids = std::set<std::string>;
using PathList = std::vector<std::vector<std::string>>;

TEST_F(ExpandTest, WithoutConditionsEveryPartIsReached) {
  const ExpandOutcome outcome = Run({});
  EXPECT_TRUE(outcome.stoppedBy.empty());
  const Ids reached = Reached();
  for (const char* id : {"P1", "P2", "P3", "P4", "C", "B", "route", "iC"}) {
    EXPECT_TRUE(reached.count(id)) << id;
  }
  // Not kept, and on no path to a kept object.
  EXPECT_FALSE(reached.count("PORT"));
}

TEST_F(ExpandTest, ExcludedTypesAndRelationTypesAreNeitherAnsweredNorDescended) {
  UseModuleExclusions();
  const ExpandOutcome outcome = Run({});
  EXPECT_TRUE(outcome.stoppedBy.empty());
  EXPECT_EQ(Reached(), (Ids{"R", "i1", "A", "iA1", "P1", "i2", "P3", "i3"}));
  // The two instances of A give two occurrences of P1, told apart by the instance.
  EXPECT_EQ(
      Paths(),
      (PathList{{"R", "i1", "A", "iA1", "P1"}, {"R", "i2", "P3"}, {"R", "i3", "A", "iA1", "P1"}}));
  EXPECT_EQ(outcome.paths, 3u);
  // Entities come root first and once each, whatever the number of paths through them.
  ASSERT_FALSE(result_->Entities().empty());
  EXPECT_EQ(structure_.ObjectId(result_->Entities().front().index), "R");
  EXPECT_EQ(result_->Entities().size(), Reached().size());
}

TEST_F(ExpandTest, CallerConditionNarrowsTheWalk) {
  UseModuleExclusions("NOT name:Nut");
  Run({});
  EXPECT_EQ(Reached(), (Ids{"R", "i1", "A", "iA1", "P1", "i3"}));
  EXPECT_EQ(Paths(), (PathList{{"R", "i1", "A", "iA1", "P1"}, {"R", "i3", "A", "iA1", "P1"}}));
}

TEST_F(ExpandTest, KeepConditionChoosesWhatIsAnswered) {
  UseModuleExclusions();
  keep_ = Condition::Parse("name:Nut");
  Run({});
  EXPECT_EQ(Reached(), (Ids{"R", "i2", "P3"}));
}

TEST_F(ExpandTest, PathLimitMarksTheAnswerPartial) {
  UseModuleExclusions();
  ExpandSpec spec;
  spec.maxPaths = 2;
  ExpandOutcome outcome = Run(spec);
  EXPECT_EQ(outcome.stoppedBy, "limit_max_path");
  EXPECT_EQ(outcome.paths, 2u);
  EXPECT_EQ(Paths().size(), 2u);

  spec.maxPaths = 3;  // exactly as many paths as there are: complete
  outcome = Run(spec);
  EXPECT_TRUE(outcome.stoppedBy.empty());
  EXPECT_EQ(outcome.paths, 3u);

  spec.maxPaths = 0;
  outcome = Run(spec);
  EXPECT_EQ(outcome.stoppedBy, "limit_max_path");
  EXPECT_EQ(Reached(), (Ids{"R"}));
}

TEST_F(ExpandTest, TimeOutMarksTheAnswerPartial) {
  UseModuleExclusions();
  ExpandSpec spec;
  spec.timeoutMs = 0;
  const ExpandOutcome outcome = Run(spec);
  EXPECT_EQ(outcome.stoppedBy, "limit_timeout_in_ms");
  EXPECT_EQ(Reached(), (Ids{"R"}));
  EXPECT_TRUE(Paths().empty());
}

TEST_F(ExpandTest, ExpandsOfOneBatchShareTheirEntities) {
  UseModuleExclusions();
  ExpandSpec spec;
  spec.root = static_cast<std::uint32_t>(structure_.FindObject("R"));
  spec.objectCondition = &*object_;
  spec.relationCondition = &*relation_;
  spec.keepCondition = &keep_;
  spec.collectPaths = true;
  ExpandResult batch(structure_);
  Expand(structure_, spec, batch);
  spec.root = static_cast<std::uint32_t>(structure_.FindObject("A"));
  Expand(structure_, spec, batch);
  EXPECT_EQ(batch.Entities().size(), 8u);  // nothing twice
  EXPECT_EQ(batch.Paths().size(), 4u);     // three from R, one from A
}

}  // namespace
}  // namespace refserver
