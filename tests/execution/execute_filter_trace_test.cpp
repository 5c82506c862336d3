// Runs at debug level 1: the counts and the timing block of the end report.
#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::Reply;

TEST(ExecuteFilterEndReport, CountsAreWrittenAlsoOnFailureAtStepThree) {
  advfilter_test::FixtureServer server;
  fixtures::ServeFilterServices(server);
  // Must follow ServeFilterServices, which has already registered a 200 answer for this path; the
  // test depends on the 500 being the one served.
  server.Answer("POST", fixtures::kForExpand, Reply{500, ""});
  vakhost::SetSessionArgument("Url", server.Url());
  VakOmxJsonObject spec;
  spec.LoadFromString(VakOmxUTF8String(fixtures::ok_single_spec));
  VakListValVakPLMID roots;
  VakPathsArray paths;
  advfilter_test::StdoutCapture capture;
  OruNextGenFilterServices::ExecuteFilter(spec, roots, paths, nullptr, VakOmxJsonObject());
  const std::string out = capture.Finish();
  const std::string counts =
      "====== Nb filtered object = 0\n"
      "====== Nb filtered path   = 0\n"
      "==========[ PERFO ]=====[ OruNextGenFilterServices::ExecuteFilter ]==========\n";
  // Only the head and the tail of the output are compared, which leaves the timing block between
  // them free to vary.
  EXPECT_EQ(out.substr(0, counts.size()), counts) << out;
  const std::string last = " ==> ExecuteFilter / Retieve Query for Expand failed !\n";
  // Guards the subtraction below: with a shorter output the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

}  // namespace
