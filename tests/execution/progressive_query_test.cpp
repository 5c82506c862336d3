/*
 * Compares the exact text that GetProgressiveQuery builds from a path flag, roots and a template
 * with an expected document put together here. Expected expands are written with the marks {G} and
 * {P}; Fill puts in the graph and the limits, and Document wraps the result in the batch and
 * outputs members. The first table calls the function in this process, while the cases on limits
 * and debug level go through ProbeWithSettings, which starts a child process for each call. Since
 * the graph comes from BuildGraph, its own content is not checked here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/expand_graph.h"
#include "execution/progressive_query.h"
#include "tests/execution/probe_helpers.h"

namespace {

// The limits expected when the settings give no usable value: a timeout of 120000 and no
// limit_max_path member at all.
const std::string kDefaultParameters = R"({"limit_timeout_in_ms":120000})";

std::string Graph() { return oru_detail::BuildGraph(VakOmxJsonObject()).ToString().str(); }

// `text` with "{G}" replaced by the graph and "{P}" by the limits.
std::string Fill(std::string text, const std::string& parameters = kDefaultParameters) {
  // The first pair names its type so that the braces of the second can take it; without it the
  // list's element type could not be deduced.
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"{G}", Graph()}, {"{P}", parameters}}) {
    // The search starts again from the beginning after each replacement, so ArrayOfTwo gets both
    // its graphs. It ends only because neither value contains its own mark.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// The one selection serves objects and relations alike. The comparison is of text, so the order of
// members written here is part of what is checked.
std::string Document(const std::string& expands, const char* format,
                     const char* selection = R"(["physicalid"])") {
  return R"({"batch":{"expands":)" + expands + R"(},"outputs":{"select_object":)" + selection +
         R"(,"select_relation":)" + selection + R"(,"format":")" + format + R"("}})";
}

VakListValVakUnicodeString Roots(const std::vector<const char*>& ids) {
  VakListValVakUnicodeString roots;
  for (const char* id : ids) roots.Append(id);
  return roots;
}

struct QueryCase {
  const char* name;
  // Nonzero expects the format "entity_relation_occurrence", 0 expects "entity_relation".
  int withPaths;
  // Raw text, which in some cases is deliberately not JSON or not an object or array.
  const char* expandTemplate;
  std::vector<const char*> roots;
  std::string expands;  // "{G}": the graph, "{P}": the limits
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class ProgressiveQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ProgressiveQuery, Document) {
  const QueryCase& c = GetParam();
  const VakUnicodeString query = oru_detail::GetProgressiveQuery(
      c.withPaths, Roots(c.roots), c.expandTemplate, VakOmxJsonObject());
  EXPECT_EQ(query.str(), Document(Fill(c.expands), c.withPaths != 0 ? "entity_relation_occurrence"
                                                                    : "entity_relation"));
}

// An object template serves the one root and gives "OpenAdvFilter_Root_R"; an array pairs its
// elements with the roots and numbers them from 1, as in "Root-2_R2", even for a single root.
// Members already in the template are replaced where they stand, so "graph" stays first in
// TemplateMembersStayOrAreReplaced, and missing ones are appended as label, root, parameters,
// graph. The element 5 counts as an empty object. Text that is neither object nor array, or a lack
// of roots, gives empty expands.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressiveQuery,
    ::testing::Values(
        QueryCase{
            "EmptyTemplate",
            0,
            "{}",
            {"R"},
            R"([{"label":"OpenAdvFilter_Root_R","root":{"physical_id":"R"},"parameters":{P},"graph":{G}}])"},
        QueryCase{
            "PathsWanted",
            1,
            "{}",
            {"R"},
            R"([{"label":"OpenAdvFilter_Root_R","root":{"physical_id":"R"},"parameters":{P},"graph":{G}}])"},
        QueryCase{
            "TemplateMembersStayOrAreReplaced",
            0,
            R"({"graph":1,"depth":3,"label":"old","root":{"x":1},"parameters":[]})",
            {"R"},
            R"([{"graph":{G},"depth":3,"label":"OpenAdvFilter_Root_R","root":{"physical_id":"R"},"parameters":{P}}])"},
        QueryCase{
            "ArrayOfTwo",
            1,
            R"([{"a":1},{"b":2}])",
            {"R1", "R2"},
            R"([{"a":1,"label":"OpenAdvFilter_Root-1_R1","root":{"physical_id":"R1"},"parameters":{P},"graph":{G}},)"
            R"({"b":2,"label":"OpenAdvFilter_Root-2_R2","root":{"physical_id":"R2"},"parameters":{P},"graph":{G}}])"},
        QueryCase{
            "ArrayLongerThanRootsStopsAtLastRoot",
            0,
            R"([{},{},{}])",
            {"R1"},
            R"([{"label":"OpenAdvFilter_Root-1_R1","root":{"physical_id":"R1"},"parameters":{P},"graph":{G}}])"},
        QueryCase{
            "ArrayElementNotAnObject",
            0,
            R"([5,{"k":true}])",
            {"R1", "R2"},
            R"([{"label":"OpenAdvFilter_Root-1_R1","root":{"physical_id":"R1"},"parameters":{P},"graph":{G}},)"
            R"({"k":true,"label":"OpenAdvFilter_Root-2_R2","root":{"physical_id":"R2"},"parameters":{P},"graph":{G}}])"},
        QueryCase{"EmptyArray", 0, "[]", {"R"}, "[]"},
        QueryCase{"NotJson", 1, "not json", {"R"}, "[]"},
        QueryCase{"ScalarTemplate", 0, "\"text\"", {"R"}, "[]"},
        QueryCase{"NoRoot", 0, "{}", {}, "[]"}),
    [](const auto& param) { return std::string(param.param.name); });

struct LimitsCase {
  const char* name;
  const char* settings;
  std::string parameters;
};

void PrintTo(const LimitsCase& c, std::ostream* os) { *os << c.name; }

class ProgressiveQueryLimits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(ProgressiveQueryLimits, FromTheSettings) {
  const LimitsCase& c = GetParam();
  const std::string query =
      advfilter_test::ProbeWithSettings(c.settings, {"query", "0", "{}", "R"});
  EXPECT_EQ(
      query,
      Document(
          Fill(
              R"([{"label":"OpenAdvFilter_Root_R","root":{"physical_id":"R"},"parameters":{P},"graph":{G}}])",
              c.parameters),
          "entity_relation"));
}

// A path limit of -1 leaves limit_max_path out, while 0 is sent as 0. The text "9" and the
// fraction 1.5 are not integers, so both limits fall back to their defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressiveQueryLimits,
    ::testing::Values(
        LimitsCase{"PathLimit", R"({"ProgressiveExpandLimitMaxPath":500})",
                   R"({"limit_max_path":500,"limit_timeout_in_ms":120000})"},
        LimitsCase{"NoPathLimit", R"({"ProgressiveExpandLimitMaxPath":-1})", kDefaultParameters},
        LimitsCase{"Timeout", R"({"timeoutExpandSynthesis":900,"ProgressiveExpandLimitMaxPath":0})",
                   R"({"limit_max_path":0,"limit_timeout_in_ms":900})"},
        LimitsCase{"NotIntegers",
                   R"({"timeoutExpandSynthesis":"9","ProgressiveExpandLimitMaxPath":1.5})",
                   kDefaultParameters}),
    [](const auto& param) { return std::string(param.param.name); });

// The debug level changes what is sent to the server.
TEST(ProgressiveQuery, DebugLevelTwoSelectsMoreAttributes) {
  const char* expands =
      R"([{"label":"OpenAdvFilter_Root_R","root":{"physical_id":"R"},"parameters":{P},"graph":{G}}])";
  const char* four = R"(["physicalid","kz4m:label","kz4m:type","kz4m:globalType"])";
  EXPECT_EQ(advfilter_test::ProbeWithSettings("{}", {"query", "1", "{}", "R"},
                                              {{"DEBUG_AdvFilter", "2"}}),
            Document(Fill(expands), "entity_relation_occurrence", four));
  // Level 1 is the counterpart: the same query keeps the single default attribute, so the longer
  // selection does not come with just any nonzero level.
  EXPECT_EQ(advfilter_test::ProbeWithSettings("{}", {"query", "1", "{}", "R"},
                                              {{"DEBUG_AdvFilter", "1"}}),
            Document(Fill(expands), "entity_relation_occurrence"));
}

}  // namespace
