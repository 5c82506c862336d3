/*
 * Checks the exact JSON text of the graph that BuildGraph makes: one condition that excludes types
 * of objects and one that excludes types of relations. Graph composes the expected text from two
 * condition strings, and the tests compare it whole, so an extra member or a changed space fails.
 * The options cases call BuildGraph directly and show how a caller's condition is added to the
 * built-in ones. The settings cases go through ProbeWithSettings, which is handed other exclusion
 * lists as settings text.
 */
#include <gtest/gtest.h>

#include <string>

#include "execution/expand_graph.h"
#include "tests/execution/probe_helpers.h"

namespace {

// The two conditions with the built-in settings.
const std::string kObjects =
    R"((NOT((flattenedtaxonomies:"types/PLMPort") OR (flattenedtaxonomies:"types/PLMConnection"))))";
// Same shape as kObjects with six values: one NOT around terms joined by " OR ". The literals are
// concatenated, so each piece has to end in the space that follows its OR.
const std::string kRelations =
    R"((NOT((flattenedtaxonomies:"reltypes/DerivedOutputRelationship") OR )"
    R"((flattenedtaxonomies:"reltypes/Contributes To") OR (flattenedtaxonomies:"reltypes/PositioningArch") OR )"
    R"((flattenedtaxonomies:"reltypes/Object Route") OR (flattenedtaxonomies:"reltypes/Route") OR )"
    R"((flattenedtaxonomies:"reltypes/ElecMfgPreparationRelation"))))";

// Uses the same JSON class as the code under test, so the quotes inside the conditions are escaped
// alike on both sides.
std::string Graph(const std::string& objects, const std::string& relations) {
  VakOmxJsonObject o;
  o.PutString("uql", objects);
  VakOmxJsonObject r;
  r.PutString("uql", relations);
  VakOmxJsonObject g;
  g.PutJsonObject("descending_condition_object", o);
  g.PutJsonObject("descending_condition_relation", r);
  return g.ToString().str();
}

// A negative return fails the test, so a mistyped case text can't pass as options that merely lead
// to the built-in conditions. EXPECT is used because ASSERT needs a function that returns void.
VakOmxJsonObject Options(const char* text) {
  VakOmxJsonObject options;
  EXPECT_GE(options.LoadFromString(VakOmxUTF8String(text)), 0) << text;
  return options;
}

TEST(BuildGraph, BuiltInSettingsGiveTheSampleConditions) {
  const VakOmxJsonObject graph = oru_detail::BuildGraph(VakOmxJsonObject());
  // The two single checks show which side differs; the whole text below also catches additional
  // members.
  EXPECT_EQ(graph.OptJsonObject("descending_condition_object").OptString("uql").str(), kObjects);
  EXPECT_EQ(graph.OptJsonObject("descending_condition_relation").OptString("uql").str(),
            kRelations);
  EXPECT_EQ(graph.ToString().str(), Graph(kObjects, kRelations));
}

// One row: options is JSON text, objects and relations are the full expected conditions. The name
// becomes part of the test name, so it must be unique and hold only letters and digits.
struct OptionsCase {
  const char* name;
  const char* options;
  std::string objects;
  std::string relations;
};

// GoogleTest finds this overload through the namespace of the type and then prints the name of a
// case instead of its bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class BuildGraphOptions : public ::testing::TestWithParam<OptionsCase> {};

// The graph always has exactly the two members with "uql" alone, whatever the options hold.
TEST_P(BuildGraphOptions, ExtendsEachSideOnItsOwn) {
  const OptionsCase& c = GetParam();
  EXPECT_EQ(oru_detail::BuildGraph(Options(c.options)).ToString().str(),
            Graph(c.objects, c.relations));
}

// A usable uql is put in parentheses and joined with AND, so an OR inside it can't loosen the
// exclusions: x OR y becomes AND (x OR y). An empty text, a number or a member of the wrong kind
// leaves the built-in condition as it is. GraphNotAnObject also shows that an "open" block in the
// options doesn't change the exclusions.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildGraphOptions,
    ::testing::Values(
        OptionsCase{"ObjectCondition",
                    R"({"graph":{"descending_condition_object":{"uql":"kind:\"A\" OR x"}}})",
                    kObjects + R"( AND (kind:"A" OR x))", kRelations},
        OptionsCase{"RelationCondition",
                    R"({"graph":{"descending_condition_relation":{"uql":"r:1","other":2}}})",
                    kObjects, kRelations + " AND (r:1)"},
        OptionsCase{"BothConditions",
                    R"({"graph":{"descending_condition_object":{"uql":"o"},)"
                    R"("descending_condition_relation":{"uql":"r"},"extra":{"uql":"e"}}})",
                    kObjects + " AND (o)", kRelations + " AND (r)"},
        OptionsCase{"EmptyUql", R"({"graph":{"descending_condition_object":{"uql":""}}})", kObjects,
                    kRelations},
        OptionsCase{"UqlNotAString", R"({"graph":{"descending_condition_object":{"uql":5}}})",
                    kObjects, kRelations},
        OptionsCase{
            "ConditionNotAnObject",
            R"({"graph":{"descending_condition_object":"o","descending_condition_relation":[]}})",
            kObjects, kRelations},
        OptionsCase{"GraphNotAnObject", R"({"graph":"x","open":{"ExcludedTypes":["t"]}})", kObjects,
                    kRelations},
        OptionsCase{"EmptyGraph", R"({"graph":{}})", kObjects, kRelations}),
    [](const auto& param) { return std::string(param.param.name); });

struct SettingsCase {
  const char* name;
  const char* settings;
  std::string objects;
  std::string relations;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class BuildGraphSettings : public ::testing::TestWithParam<SettingsCase> {};

// The arguments are the same for every case, so a difference in the graph comes from the settings
// alone.
TEST_P(BuildGraphSettings, ValuesStandAsWritten) {
  const SettingsCase& c = GetParam();
  EXPECT_EQ(advfilter_test::ProbeWithSettings(c.settings, {"graph", "{}"}),
            Graph(c.objects, c.relations));
}

// The OR belongs between values and isn't trimmed from the end: "a OR " keeps its own ending. The
// number 1 turns into an empty value but keeps its place in the list. A list that isn't given
// keeps its built-in values, as the relations do in OnlyTypesGiven.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildGraphSettings,
    ::testing::Values(
        SettingsCase{
            "OneValueHasNoOr",
            R"({"open":{"ExcludedTypes":["types/PLMPort"],"ExcludedRelations":["reltypes/Object Route"]}})",
            R"((NOT((flattenedtaxonomies:"types/PLMPort"))))",
            R"((NOT((flattenedtaxonomies:"reltypes/Object Route"))))"},
        SettingsCase{"ValueEndingInOr",
                     R"({"open":{"ExcludedTypes":["a OR ","b"],"ExcludedRelations":["c"]}})",
                     R"((NOT((flattenedtaxonomies:"a OR ") OR (flattenedtaxonomies:"b"))))",
                     R"((NOT((flattenedtaxonomies:"c"))))"},
        SettingsCase{"NonStringValueIsEmpty",
                     R"({"open":{"ExcludedTypes":[1,"t"],"ExcludedRelations":["c"]}})",
                     R"((NOT((flattenedtaxonomies:"") OR (flattenedtaxonomies:"t"))))",
                     R"((NOT((flattenedtaxonomies:"c"))))"},
        SettingsCase{"OnlyTypesGiven", R"({"open":{"ExcludedTypes":["t"]}})",
                     R"((NOT((flattenedtaxonomies:"t"))))", kRelations}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
