// Every public operation, failed at each of its allocations in turn: no exception leaves it; it
// ends in success or in its failure at the step under way, with its failure line and report.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/data/result.h"
#include "platform/host/host.h"
#include "platform/session/roots_bag.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::StdoutCapture;
using S = OruNextGenFilterServices;

// The fixture server answers by method and path, so these must equal the paths the services
// request. kFiltersOfRoot is answered for POST and kFilterInfo for GET.
constexpr char kFiltersOfRoot[] = "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots";
constexpr char kFilterInfo[] = "/resources/FilterBIAPI/Filter/getFilterFromId";

// Parses a specification before any failure is armed, so its allocations are not counted. It uses
// EXPECT, since ASSERT cannot stand in a function that returns a value; after a failed parse the
// object is still returned.
VakOmxJsonObject Json(const char* text) {
  VakOmxJsonObject o;
  EXPECT_GE(o.LoadFromString(VakOmxUTF8String(text)), 0) << text;
  return o;
}

// The failure lines and report parameters that an operation may end with.
struct Failure {
  std::string key;                                 // the key of its report
  // The number is stored rather than taken from the position, because the steps of an operation
  // may have gaps. The line is compared with the complete output, so it includes the newline.
  std::vector<std::pair<int, std::string>> steps;  // step number and its failure line
  // Applies only when both are absent: a printed line or a report is still checked against the
  // steps.
  bool silent = false;                             // may also fail without a line or report
  bool anyLine = false;  // several layers report: any of these lines, or none
};

// Runs one operation again and again, each time failing a later allocation, against a local server
// whose answers let the undisturbed operation succeed. The operations come in as lambdas that
// build their outputs, call FailNthAllocation(n) and return the result code. EveryAllocationInTurn
// then compares the code, the captured output and the monitor's reports with the Failure given for
// that operation.
class AllocationFailureTest : public ::testing::Test {
 protected:
  // The last run of each operation must return 0, so the requests it makes need good answers here.
  // The ids have to agree across them: root R lists filter F1, the data of F1 names R as its root,
  // and both can be resolved.
  void SetUp() override {
    vakhost::SetSessionArgument("Url", server.Url());
    using fixtures::ok_results;
    server.Answer("POST", fixtures::kForExpand, Reply{200, fixtures::ok_template});
    server.Answer("POST", fixtures::kVdrpSpec, Reply{200, fixtures::ok_vdrp_expand_spec});
    server.Answer("POST", fixtures::kExpand, Reply{200, ok_results});
    server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
    server.Answer("POST", kFiltersOfRoot, Reply{200, R"({"success":[{"R":[{"filterId":"F1"}]}]})"});
    server.Answer("GET", kFilterInfo,
                  Reply{200, R"({"OruStrSpecDesc":{"filterTitle":"T","rootPhysicalId":"R"}})"});
    server.ServeResolution({{"R", {"VPMReference", "Root"}},
                            {"R1", {"VPMReference", "Root one"}},
                            {"R2", {"XLyxReferenceExtPosY", "Position"}},
                            {"A", {"VPMReference", "Part A"}},
                            {"B", {"VPMInstance", "Part B"}},
                            {"F1", {"OruAdvFilter", "Filter"}}});
  }
  // The session argument outlives the fixture object, so it is removed here before the server it
  // points to is gone.
  void TearDown() override { vakhost::RemoveSessionArgument("Url"); }

  // Runs `op` with its n-th allocation failing (`op` arms the failure once its arguments are
  // made), for n = 1, 2, ... until a run makes all its
  // allocations; returns the number of runs that failed an allocation.
  int EveryAllocationInTurn(const std::function<int(VakIAdpErrorMonitor*, int)>& op,
                            const Failure& failure) {
    // If an operation makes 7 allocations, runs 1 to 7 each fail one, run 8 finishes undisturbed
    // and the result is 7. The upper bound ends the loop for an operation that never gets through.
    for (int n = 1; n < 100000; ++n) {
      // Both are new for each run and made before the failure is armed, so that a run sees only
      // its own reports and output.
      VakIAdpErrorMonitor monitor;
      StdoutCapture capture;
      int rc = 0;
      try {
        rc = op(&monitor, n);
      } catch (...) {
        // Disarmed first, because building the failure message allocates too.
        advfilter_test::FailNthAllocation(0);
        ADD_FAILURE() << "an exception left the operation at allocation " << n;
        return n;
      }
      const bool failed = advfilter_test::AllocationFailed();
      // When the operation made fewer than n allocations the failure is still pending and would
      // strike the test's own strings below. Hence it is disarmed before the output is fetched.
      advfilter_test::FailNthAllocation(0);
      const std::string out = capture.Finish();
      if (!failed) {
        EXPECT_EQ(rc, 0) << "run without failure";
        return n - 1;
      }
      SCOPED_TRACE("allocation " + std::to_string(n) + ", printed: " + out);
      if (rc >= 0) continue;  // the failure was absorbed where a missing part is no failure
      EXPECT_EQ(rc, VAK_E_FAIL);
      const auto errors = monitor.Errors();
      if (out.empty() && errors.empty() && failure.silent) continue;
      if (failure.anyLine) {
        bool known = out.empty();
        // The output must be exactly one of the lines, not several of them; the reports are not
        // examined in this mode.
        for (const auto& [step, line] : failure.steps) known = known || out == line;
        EXPECT_TRUE(known);
        continue;
      }
      // The report names the step of the line printed; the report itself may be the part that
      // could not be made.
      bool known = false;
      // For example, output ending in "Expand Filter failed !" matches step 4 of ExecuteFailure,
      // so a report, if there is one, must have the key ExecuteFilterFailed and the parameter "4".
      for (const auto& [step, line] : failure.steps) {
        if (out != line) continue;
        known = true;
        EXPECT_LE(errors.size(), 1u);
        if (!errors.empty()) {
          EXPECT_EQ(errors[0].key, failure.key);
          EXPECT_EQ(errors[0].parameter, VakUnicodeString(std::to_string(step)));
        }
      }
      EXPECT_TRUE(known);
    }
    ADD_FAILURE() << "no run without a failed allocation";
    return 0;
  }

  FixtureServer server;
};

// Shared by the execute and open tests. The texts are compared character for character with what
// the operation prints, so a changed message has to be changed here as well.
Failure ExecuteFailure(bool silent = false) {
  auto line = [](const char* text) { return std::string(" ==> ExecuteFilter / ") + text + "\n"; };
  return {"ExecuteFilterFailed",
          {{1, line("Invalid Filter Specification !")},
           {2, line("Retrieve URL services failed !")},
           {3, line("Retieve Query for Expand failed !")},
           {4, line("Expand Filter failed !")},
           {5, line("Retrieve PLMIDs of Filter objects failed !")}},
          silent};
}

using advfilter_test::FailNthAllocation;

// Covers three overloads: a specification giving paths, one giving objects, and a saved filter
// given by its id. The inputs are made once outside the lambdas and the outputs before arming, so
// the count starts with the call itself.
TEST_F(AllocationFailureTest, ExecuteFilter) {
  const VakOmxJsonObject single = Json(fixtures::ok_single_spec);
  const VakOmxJsonObject vdrp = Json(fixtures::ok_vdrp_spec);
  const VakOmxJsonObject none;
  const VakPLMID filter = VakPLMID::FromPhysicalId("FILTER1");
  EXPECT_GT(EveryAllocationInTurn(
                [&](VakIAdpErrorMonitor* monitor, int n) {
                  VakListValVakPLMID roots;
                  VakPathsArray paths;
                  FailNthAllocation(n);
                  return S::ExecuteFilter(single, roots, paths, monitor, none);
                },
                ExecuteFailure()),
            0);
  EXPECT_GT(EveryAllocationInTurn(
                [&](VakIAdpErrorMonitor* monitor, int n) {
                  VakListValVakPLMID roots, objects;
                  FailNthAllocation(n);
                  return S::ExecuteFilter(vdrp, roots, objects, monitor, none);
                },
                ExecuteFailure()),
            0);
  // A saved filter: a specification that cannot be fetched fails the call silently.
  EXPECT_GT(EveryAllocationInTurn(
                [&](VakIAdpErrorMonitor* monitor, int n) {
                  VakPLMID root;
                  VakListValVakPLMID objects;
                  FailNthAllocation(n);
                  return S::ExecuteFilter(filter, root, objects, monitor, none);
                },
                ExecuteFailure(true)),
            0);
}

TEST_F(AllocationFailureTest, OpenFilter) {
  // The open operations print nothing of their own at level 0 without their switches; the
  // execution's line and reports come with theirs.
  Failure failure = ExecuteFailure(true);
  // Set on top of silent, so a failed run may also leave reports without a line.
  failure.anyLine = true;
  const VakOmxJsonObject single = Json(fixtures::ok_single_spec);
  const VakOmxJsonObject none;
  const VakPLMID filter = VakPLMID::FromPhysicalId("FILTER1");
  // Form 0 opens a specification, form 1 a saved filter; both share the same expectations.
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    EXPECT_GT(EveryAllocationInTurn(
                  [&](VakIAdpErrorMonitor* monitor, int n) {
                    VakListValVakPLMID roots;
                    VakOmbLifeCycleRootsBag opened;
                    FailNthAllocation(n);
                    if (form == 0) return S::OpenFilter(single, roots, opened, monitor, none);
                    return S::OpenFilter(filter, roots, opened, monitor, none);
                  },
                  failure),
              0);
  }
}

// In addition to the result, two of these queries check their output argument after a failure: the
// filter list must be empty, the precondition unchanged.
TEST_F(AllocationFailureTest, CatalogueQueries) {
  const VakPLMID root = VakPLMID::FromPhysicalId("R");
  const VakPLMID filter = VakPLMID::FromPhysicalId("F1");
  const VakOmxJsonObject none;
  auto filtersLine = [](const char* text) {
    return std::string(" ==> RetrieveFiltersForRoot / ") + text + "\n";
  };
  EXPECT_GT(EveryAllocationInTurn(
                [&](VakIAdpErrorMonitor* monitor, int n) {
                  VakListValVakPLMID filters;
                  FailNthAllocation(n);
                  const int rc = S::RetrieveFiltersForRoot(root, filters, monitor);
                  // The lambda goes on to use test macros, so it disarms before them.
                  // EveryAllocationInTurn asks AllocationFailed() only afterwards and therefore
                  // relies on the disarming not clearing that flag.
                  FailNthAllocation(0);
                  if (rc < 0) {
                    EXPECT_EQ(filters.Size(), 0);
                  }
                  return rc;
                },
                {"RetrieveFiltersForRootFailed",
                 {{1, filtersLine("Retrieve URL services failed !")},
                  {2, filtersLine("Retrieve Filters for Root failed !")},
                  {3, filtersLine("Parsing results failed !")}}}),
            0);

  auto infosLine = [](const char* text) {
    return std::string(" ==> GetFilterInfos / ") + text + "\n";
  };
  // There is no entry for step 4: a run that ended with a line other than these four would fail
  // the test.
  const Failure infos{"GetFilterInfosFailed",
                      {{1, infosLine("Retrieve URL services failed !")},
                       {2, infosLine("Retrieve Filter data failed !")},
                       {3, infosLine("Invalid Filter Specification !")},
                       {5, infosLine("Retrieve Filter Roots PLMIDs  failed !")}}};
  EXPECT_GT(EveryAllocationInTurn(
                [&](VakIAdpErrorMonitor* monitor, int n) {
                  VakPLMID first;
                  VakUnicodeString title, description;
                  FailNthAllocation(n);
                  return S::GetFilterInfos(filter, first, title, description, monitor, none);
                },
                infos),
            0);

  // The monitor is not passed on and the Failure has no steps, so a failing run must print nothing
  // at all; a single printed line would match no step and fail the test.
  EXPECT_GT(EveryAllocationInTurn(
                [&](VakIAdpErrorMonitor*, int n) {
                  // A recognisable value, so that a failing call that cleared or partly wrote its
                  // output would be noticed.
                  VakString precondition = "kept on failure";
                  FailNthAllocation(n);
                  const int rc = S::GetFilterSearchPreCondition(filter, precondition, 1);
                  FailNthAllocation(0);
                  if (rc < 0) {
                    EXPECT_EQ(precondition.str(), "kept on failure");
                  }
                  return rc;
                },
                {"", {}, true}),
            0);
}

// The probes give no result code, so the lambda returns 0 and each run with a failed allocation
// counts as absorbed. What is tested is that no exception escapes and that at least one allocation
// was failed.
TEST_F(AllocationFailureTest, Probes) {
  const VakUnicodeString app = "Application", text = "a text longer than a short one";
  const VakUnicodeString step = "a step name longer than a short one";
  EXPECT_GT(EveryAllocationInTurn(
                [&](VakIAdpErrorMonitor*, int n) {
                  // One count runs across all three calls: if the first makes 3 allocations, n = 4
                  // fails the first one of the second call.
                  FailNthAllocation(n);
                  OruAdvFilterProbesServices::AddUsageProbe(app, text, text, text, text, 3);
                  OruAdvFilterProbesServices::StartPerfoProbe(app, text, text, text, text, step);
                  OruAdvFilterProbesServices::EndPerfoProbe(step);
                  return 0;
                },
                {}),
            0);
}

}  // namespace
