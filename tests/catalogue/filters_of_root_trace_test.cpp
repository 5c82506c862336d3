// Runs at debug level 3: the dump lines and the per-entry trace of the resolved filters.
#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/catalogue/filters_of_root_fixtures.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::StdoutCapture;

// The number in a trace line is the position in the table of identifiers, not in the resulting
// list. F3 is therefore traced as 3 although it is the second filter returned, entry 2 leaves a
// gap, and the count line says 2.
TEST(FiltersOfRootTrace, WritesDumpsAndNumbersResolvedEntries) {
  FixtureServer server;
  // Each test points Url at its own server, since the server lives no longer than the test.
  vakhost::SetSessionArgument("Url", server.Url());
  // F2, the second entry of the table, does not resolve.
  server.ServeResolution({{"F1", {"T", "N1"}}, {"F3", {"T", "N3"}}});
  const std::string answer =
      R"({"success":[{"ROOT0000000000000000000000000001":[{"filterId":"F1"},{"filterId":"F2"},{"filterId":"F3"}]}]})";
  server.Answer("POST", fixtures::kPath, Reply{200, answer});

  VakListValVakPLMID filters;
  StdoutCapture capture;
  const int rc = OruNextGenFilterServices::RetrieveFiltersForRoot(
      VakPLMID::FromPhysicalId(fixtures::kRoot), filters, nullptr);
  const std::string out = capture.Finish();

  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out,
            "WS retrieveFiltersForRoots / rc = 0\n\n"
            ">> Response: \n" +
                answer +
                "\n\n"
                "plmidAny(1) = F1 (isValid = 1,  success= 1)\n"
                "plmidAny(3) = F3 (isValid = 1,  success= 1)\n"
                "====== Nb filter retrieved = 2\n");
}

// A failed request does not skip the closing count: it is dumped as 0, and the failure line
// follows directly after it.
TEST(FiltersOfRootTrace, CountIsDumpedWhenNoAnswerCame) {
  FixtureServer server;
  vakhost::SetSessionArgument("Url", server.Url());
  server.Answer("POST", fixtures::kPath, Reply{502, ""});
  VakListValVakPLMID filters;
  StdoutCapture capture;
  OruNextGenFilterServices::RetrieveFiltersForRoot(VakPLMID::FromPhysicalId(fixtures::kRoot),
                                                   filters, nullptr);
  const std::string out = capture.Finish();
  // Just the first 20 characters are compared, which leaves the return code later in that line
  // open.
  EXPECT_EQ(out.substr(0, 20), "WS retrieveFiltersFo");
  EXPECT_NE(out.find("====== Nb filter retrieved = 0\n"
                     " ==> RetrieveFiltersForRoot / Retrieve Filters for Root failed !\n"),
            std::string::npos)
      << out;
}

}  // namespace
