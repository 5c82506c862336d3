/*
 * Runs the `precondition` command as a child process, with no server and no `--url`, and checks
 * the text it builds from a filter identifier. The `--vdrp` selector changes the shape of that
 * text.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "tests/support/child_process.h"

namespace {

using advfilter_test::AdvfilterPath;
using advfilter_test::RunChild;

TEST(PreconditionCommand, WritesThePrecondition) {
  const auto r = RunChild({AdvfilterPath(), "precondition", "--filter-id", "P1", "--vdrp", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const boost::json::object doc = boost::json::parse(r.out).as_object();
  EXPECT_EQ(doc.at("rc"), 0);
  const std::string text(doc.at("precondition").as_string());
  EXPECT_EQ(text.front(), '(');
  // With `--vdrp 1` the text is alternatives joined by OR, checked by fragments; without the
  // selector a single clause is compared whole.
  EXPECT_NE(text.find(") OR (internal_95_path_95_orustrrefinementvdrpspec_46_"), std::string::npos);
  EXPECT_EQ(doc.at("errors"), boost::json::array());

  const auto byDefault = RunChild({AdvfilterPath(), "precondition", "--filter-id", "P1"});
  ASSERT_EQ(byDefault.exitCode, 0);
  EXPECT_EQ(boost::json::parse(byDefault.out).at("precondition"),
            "internal_95_path_95_orustrrefinementabstract_46_orustrrefroot:((((P1 BEFORE/1 "
            "\"PE\"))) SPLIT \"Sep\")");
}

TEST(PreconditionCommand, NullIdentifierAndBadSelector) {
  const auto r = RunChild({AdvfilterPath(), "precondition", "--filter-id", ""});
  // An empty identifier still yields a document and exit status 1, whereas a selector that is not
  // a number gives status 2 and no output.
  EXPECT_EQ(r.exitCode, 1);
  const boost::json::object doc = boost::json::parse(r.out).as_object();
  EXPECT_EQ(doc.at("rc_hex"), "0x80070057");
  EXPECT_EQ(doc.at("precondition"), "");

  const auto bad = RunChild({AdvfilterPath(), "precondition", "--filter-id", "P1", "--vdrp", "x"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.out, "");
}

}  // namespace
