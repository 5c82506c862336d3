#include "server/generator.h"

#include <gtest/gtest.h>

#include "server/condition.h"
#include "server/expand.h"
#include "server/physical_id.h"
#include "server/structure.h"
#include "tests/support/temp_dir.h"

namespace refserver {
namespace {

TEST(Generator, WritesTheAskedSizeWithExcludedContentAndAFilter) {
  advfilter_test::TempDir folder;
  const GeneratorOptions options{500, 10, 3};
  const GeneratedDatabase made = GenerateDatabase(folder.File("gen.db"), options);
  EXPECT_EQ(made.objects, 500u);
  EXPECT_TRUE(IsPhysicalId(made.rootId));

  Database db(folder.File("gen.db"));
  const Structure s = Structure::Load(db);
  EXPECT_EQ(s.Objects().size(), made.objects);
  EXPECT_EQ(s.Relations().size(), made.relations);
  std::size_t parts = 0, ports = 0, contributions = 0;
  for (const StructureObject& o : s.Objects()) {
    EXPECT_TRUE(IsPhysicalId(o.physicalId)) << o.physicalId;
    parts += o.type == "Part";
    ports += o.type == "ElecPort";
  }
  for (const StructureRelation& r : s.Relations()) contributions += r.type == "Contributes To";
  EXPECT_GT(parts, 0u);
  EXPECT_GT(ports, 0u);
  EXPECT_GT(contributions, 0u);

  const std::optional<FilterRecord> filter = db.FindFilter(made.filterId);
  ASSERT_TRUE(filter.has_value());
  ASSERT_EQ(filter->roots, std::vector<std::string>{made.rootId});

  // Its filter keeps the parts; those behind an excluded relation type are not reached.
  const Condition keep = Condition::Parse(filter->condition);
  const Condition noPorts = Condition::Parse("NOT flattenedtaxonomies:\"types/PLMPort\"");
  const Condition noStudies =
      Condition::Parse("NOT flattenedtaxonomies:\"reltypes/Contributes To\"");
  ExpandSpec spec;
  spec.root = static_cast<std::uint32_t>(s.FindObject(made.rootId));
  spec.keepCondition = &keep;
  spec.objectCondition = &noPorts;
  spec.relationCondition = &noStudies;
  ExpandResult result(s);
  EXPECT_EQ(Expand(s, spec, result).paths, parts - contributions);
}

TEST(Generator, IsDeterministic) {
  advfilter_test::TempDir folder;
  const GeneratorOptions options{50, 3, 2};
  const GeneratedDatabase a = GenerateDatabase(folder.File("a.db"), options);
  const GeneratedDatabase b = GenerateDatabase(folder.File("b.db"), options);
  EXPECT_EQ(a.rootId, b.rootId);
  EXPECT_EQ(a.filterId, b.filterId);
  EXPECT_EQ(a.relations, b.relations);
  EXPECT_THROW(GenerateDatabase(folder.File("a.db"), options), DatabaseError);
}

}  // namespace
}  // namespace refserver
