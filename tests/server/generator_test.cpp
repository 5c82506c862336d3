/*
 * Checks generated databases by counting again what the generator reports. A database is written
 * to a temporary folder, opened, loaded as a structure and walked with the filter saved in it, and
 * the paths and parts found are compared with the figures in GeneratedDatabase. Further tests look
 * at how references are reused, at a database of a single object and at two runs with equal
 * options. The generator has to finish before the file is opened for reading.
 */
#include "server/generator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "server/condition.h"
#include "server/expand.h"
#include "server/physical_id.h"
#include "server/structure.h"
#include "tests/server/module_conditions.h"
#include "tests/support/temp_dir.h"

namespace refserver {
namespace {

struct Walked {
  std::size_t paths = 0;
  std::size_t parts = 0;  // distinct
};

// The generated filter run as the module runs it, with its usual exclusions.
Walked RunFilter(const Structure& s, Database& db, const GeneratedDatabase& made) {
  const std::optional<FilterRecord> filter = db.FindFilter(made.filterId);
  EXPECT_TRUE(filter.has_value());
  // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned, so
  // this line keeps an empty optional from being read. The zero counts then fail the caller's
  // comparisons as well.
  if (!filter) return {};
  EXPECT_EQ(filter->roots, std::vector<std::string>{made.rootId});
  // The spec takes pointers to these three conditions, so they have to live until Expand returns.
  const Condition keep = Condition::Parse(filter->condition);
  const Condition objects = Condition::Parse(test::kObjectExclusion);
  const Condition relations = Condition::Parse(test::kRelationExclusion);
  ExpandSpec spec;
  spec.root = static_cast<std::uint32_t>(s.FindObject(made.rootId));
  spec.keepCondition = &keep;
  spec.objectCondition = &objects;
  spec.relationCondition = &relations;
  ExpandResult result(s);
  Walked walked;
  walked.paths = Expand(s, spec, result).paths;
  for (const ExpandEntity& e : result.Entities()) {
    // The index refers to relations or to objects depending on the entity, so the relation test
    // must come first. Entities are listed once each, which makes this a count of distinct parts
    // however many paths lead to them.
    walked.parts += !e.relation && s.Objects()[e.index].type == "Part";
  }
  return walked;
}

TEST(Generator, TheFilterKeepsPartsAtAnySizeAndDepth) {
  struct Case {
    std::size_t objects, fanout, depth;
    double reuse;
  };
  // Among them sizes that never reach the last level (20000 objects at depth 6 with fanout 10).
  for (const Case c :
       {Case{3, 1, 1, 0.2}, Case{50, 3, 2, 0.2}, Case{500, 10, 3, 0.2}, Case{20000, 10, 6, 0.2},
        Case{5000, 4, 12, 0.5}, Case{3000, 2, 30, 0}, Case{3000, 10, 3, 1}}) {
    SCOPED_TRACE(testing::Message() << c.objects << " objects, fanout " << c.fanout << ", depth "
                                    << c.depth << ", reuse " << c.reuse);
    // A new folder for each case, because generating onto a gen.db that is already there throws.
    advfilter_test::TempDir folder;
    const GeneratedDatabase made =
        GenerateDatabase(folder.File("gen.db"), {c.objects, c.fanout, c.depth, c.reuse, {}});
    // The depth limits the size of a narrow structure, and reuse that of any.
    if (c.fanout >= 10 && c.reuse < 1) {
      EXPECT_EQ(made.objects, c.objects);
    } else {
      // With fanout 3 and depth 2, for instance, a plain tree has no more than 1 + 3 + 9 = 13
      // nodes, far from the 50 asked for.
      EXPECT_LE(made.objects, c.objects);
    }
    EXPECT_TRUE(IsPhysicalId(made.rootId));
    EXPECT_GT(made.keptPaths, 0u);
    EXPECT_LE(made.levels, c.depth);

    Database db(folder.File("gen.db"));
    const Structure s = Structure::Load(db);
    EXPECT_EQ(s.ObjectCount(), made.objects);
    EXPECT_EQ(s.RelationCount(), made.relations);
    const Walked walked = RunFilter(s, db, made);
    EXPECT_EQ(walked.paths, made.keptPaths);
    EXPECT_EQ(walked.parts, made.keptParts);
  }
}

TEST(Generator, ReferencesAreUsedSeveralTimesLikeInAProduct) {
  advfilter_test::TempDir folder;
  const GeneratedDatabase made = GenerateDatabase(folder.File("gen.db"), {20000, 10, 5, 0.2, {}});
  Database db(folder.File("gen.db"));
  const Structure s = Structure::Load(db);

  // Instances per reference, and per reference the parents they are in.
  std::map<std::uint32_t, std::size_t> instances;
  std::map<std::uint32_t, std::set<std::uint32_t>> parents;
  std::size_t ports = 0, contributions = 0, partsAbove = 0;
  for (const StructureRelation& r : s.Relations()) {
    // Counted before the next line skips whatever is not an instance.
    contributions += r.type == "Contributes To";
    if (r.type != "VPMInstance") continue;
    ++instances[r.child];
    parents[r.child].insert(r.parent);
  }
  std::size_t inOneAssemblyTwice = 0, inSeveralAssemblies = 0, assembliesReused = 0;
  for (const auto& [child, n] : instances) {
    // More instances than different parents means that some parent holds the reference at least
    // twice: 3 instances in 2 assemblies cannot be spread one each.
    inOneAssemblyTwice += n > parents[child].size();
    inSeveralAssemblies += parents[child].size() > 1;
    assembliesReused += parents[child].size() > 1 && s.Objects()[child].type == "Assembly";
  }
  for (const StructureObject& o : s.Objects()) ports += o.type == "ElecPort";
  // Parts directly below the root: parts are not only on the last level.
  for (const std::uint32_t r : s.Objects()[s.FindObject(made.rootId)].relations) {
    // The root lists relation indices, not object indices; ChildOf turns one into the object below
    // it.
    partsAbove += s.Objects()[s.ChildOf(r)].type == "Part";
  }
  EXPECT_GT(inOneAssemblyTwice, 0u);
  EXPECT_GT(inSeveralAssemblies, 0u);
  EXPECT_GT(assembliesReused, 0u);
  EXPECT_GT(ports, 0u);
  EXPECT_GT(contributions, 0u);
  EXPECT_GT(partsAbove, 0u);
  // Occurrences outnumber the references they use.
  EXPECT_GT(made.keptPaths, made.keptParts);
  EXPECT_GT(made.occurrences, made.instances);

  // Without reuse: a tree, one path per part.
  advfilter_test::TempDir tree;
  const GeneratedDatabase plain = GenerateDatabase(tree.File("tree.db"), {20000, 10, 5, 0, {}});
  EXPECT_EQ(plain.keptPaths, plain.keptParts);
  EXPECT_EQ(plain.occurrences, plain.instances);
}

TEST(Generator, TellsWhenTheFilterKeepsNothing) {
  advfilter_test::TempDir folder;
  // The single object is the root, which leaves no level below it and no part to keep.
  const GeneratedDatabase made = GenerateDatabase(folder.File("one.db"), {1, 10, 4, 0.2, {}});
  EXPECT_EQ(made.objects, 1u);
  EXPECT_EQ(made.keptPaths, 0u);
  EXPECT_EQ(made.levels, 0u);
}

TEST(Generator, IsDeterministic) {
  advfilter_test::TempDir folder;
  const GeneratorOptions options{500, 3, 4, 0.3, {}};
  const GeneratedDatabase a = GenerateDatabase(folder.File("a.db"), options);
  const GeneratedDatabase b = GenerateDatabase(folder.File("b.db"), options);
  EXPECT_EQ(a.rootId, b.rootId);
  EXPECT_EQ(a.filterId, b.filterId);
  EXPECT_EQ(a.relations, b.relations);
  EXPECT_EQ(a.keptPaths, b.keptPaths);
  // a.db was written at the start of this test, and a second run refuses to write over it.
  EXPECT_THROW(GenerateDatabase(folder.File("a.db"), options), DatabaseError);
}

}  // namespace
}  // namespace refserver
