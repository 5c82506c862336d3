/*
 * Feeds sets of optional command-line texts to BuildFilterOptions and compares the resulting
 * object with expected JSON, or expects a UsageError. Both tests build their input with one helper
 * and take the files it refers to from a temporary directory.
 */
#include "cli/filter_options.h"

#include <gtest/gtest.h>

#include "cli/host.h"
#include "tests/support/temp_dir.h"

namespace {

using advfilter_cli::BuildFilterOptions;
using advfilter_cli::FilterOptionArgs;
using advfilter_cli::UsageError;
using Text = std::optional<std::string>;

// An argument left out, or given as {}, is an empty optional: the option was not given at all.
FilterOptionArgs Args(Text options, Text usage = {}, Text pfs = {}, Text object = {},
                      Text relation = {}) {
  return FilterOptionArgs{std::move(options), std::move(usage), std::move(pfs), std::move(object),
                          std::move(relation)};
}

TEST(FilterOptionsTest, ShorthandsAddOrReplaceMembers) {
  advfilter_test::TempDir dir;
  // The file already sets usage and a relation condition, so the cases can tell a replaced member
  // from a kept one.
  const std::string options = dir.Write("options.json", R"({"usage": "internal", "keep": 1,
      "graph": {"descending_condition_relation": {"uql": "old", "other": true}}})");
  const std::string pfs = dir.Write("pfs.json", R"({"filter": {}, "referencedObject": "R"})");
  struct Case {
    const char* what;
    FilterOptionArgs args;
    const char* expected;
  };
  // Options starting with "@" name a file, while pfs is a bare path. In "graph merged", "b:2"
  // replaces only "old" and leaves "other" alone, while "a:1" adds a new condition object; a graph
  // of 3 gives way to an object.
  for (const Case& c : std::vector<Case>{
           {"nothing", Args({}), "{}"},
           {"text", Args(R"({"a": [1]})"), R"({"a": [1]})"},
           {"file and usage", Args("@" + options, "external"),
            R"({"usage": "external", "keep": 1,
                "graph": {"descending_condition_relation": {"uql": "old", "other": true}}})"},
           {"graph merged", Args("@" + options, {}, {}, "a:1", "b:2"),
            R"({"usage": "internal", "keep": 1,
                "graph": {"descending_condition_relation": {"uql": "b:2", "other": true},
                          "descending_condition_object": {"uql": "a:1"}}})"},
           {"graph not an object", Args(R"({"graph": 3})", {}, {}, "a:1"),
            R"({"graph": {"descending_condition_object": {"uql": "a:1"}}})"},
           {"pfs", Args({}, {}, pfs), R"({"pfs": {"filter": {}, "referencedObject": "R"}})"}}) {
    // Comparing parsed values makes member order and spacing in the expected text irrelevant.
    EXPECT_EQ(boost::json::value(BuildFilterOptions(c.args)), boost::json::parse(c.expected))
        << c.what;
  }
}

TEST(FilterOptionsTest, UnusableInputIsAUsageError) {
  advfilter_test::TempDir dir;
  // Valid JSON, so it is refused for being an array and not for its syntax.
  const std::string list = dir.Write("list.json", "[1]");
  for (const FilterOptionArgs& args :
       {Args("{"), Args("[]"), Args("@" + dir.Path() + "/missing.json"), Args("@" + list),
        Args({}, {}, list), Args({}, {}, dir.Path() + "/missing.json")}) {
    EXPECT_THROW(BuildFilterOptions(args), UsageError);
  }
}

}  // namespace
