/*
 * Checks the result code, outputs, error reports and printed text of the filter-opening calls,
 * with the execution scripted and the session loading done by the host under test. The fixture's
 * SetUp installs a default script, and a test may replace it through SetExecution, which also
 * zeroes the recorded calls and so has to come before the open. Run then hands the call a roots
 * list and a bag that each hold one stale entry, so the assertions can tell appended, emptied and
 * untouched apart. Calls() shows what reached the execution, and vakhost::FailNthCall makes a
 * chosen loading step fail.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/data/result.h"
#include "tests/opening/open_filter_fixture.h"

namespace {

using advfilter_test::Calls;
using advfilter_test::ExecutionScript;
using advfilter_test::Id;
using advfilter_test::Json;
using advfilter_test::Keys;
using advfilter_test::SetExecution;
using advfilter_test::Texts;
using vakhost::Operation;
using Strings = std::vector<std::string>;

using S = OruNextGenFilterServices;
using ListForm = int (*)(const VakPLMID&, VakListValVakPLMID&, VakOmbLifeCycleRootsBag&,
                         VakIAdpErrorMonitor*, const VakOmxJsonObject&);

// The identifier forms that return a list of roots; they behave alike.
const std::vector<std::pair<const char*, ListForm>> kListForms = {
    {"OpenFilter", static_cast<ListForm>(&S::OpenFilter)}, {"OpenVDRPFilter", &S::OpenVDRPFilter}};

class OpenFilterTest : public advfilter_test::OpenFilterFixture {};

TEST_F(OpenFilterTest, IdentifierFormsAppendRootsAndOpenTheObjects) {
  for (const auto& [name, form] : kListForms) {
    // GoogleTest runs SetUp once per test, not per loop pass. Without this repeat the second form
    // would find the first one's call counts and session objects, and the counts of 1 below would
    // read 2.
    SetUp();
    const VakOmxJsonObject options = Json(R"({"usage": "external"})");
    // The init-capture copies the pointer into an ordinary variable, because before C++20 a lambda
    // cannot capture a structured binding.
    const Outcome o = Run([&, f = form](auto& roots, auto& bag, auto* monitor) {
      return f(Id("FILTER"), roots, bag, monitor, options);
    });
    EXPECT_EQ(o.rc, VAK_S_OK) << name;
    EXPECT_EQ(Texts(o.roots), (Strings{"STALE_ROOT", "R1", "R2"})) << name;
    // The script lists O1, O2, O1, so the repeated O1 must reach the bag only once.
    EXPECT_EQ(Texts(o.bag), (Strings{"O1", "O2"})) << name;  // the earlier content is gone
    EXPECT_FALSE(vakhost::FindSessionObject("O2").IsNull());
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(o.out, "");
    const auto calls = Calls();
    EXPECT_EQ(calls.getPfs, 1);
    EXPECT_EQ(calls.driver, 1);
    EXPECT_EQ(calls.lastWithPaths, 0);
    EXPECT_EQ(calls.rootsAtEntry, 1);  // not emptied first
    EXPECT_EQ(calls.lastSpec.ToString(), Json(R"({"filter": {"from": "server"},
                                                  "referencedObject": "R1"})")
                                             .ToString());
    EXPECT_EQ(calls.lastOptions.ToString(), options.ToString());
  }
}

TEST_F(OpenFilterTest, InvalidIdentifierStopsBeforeAnyRequest) {
  advfilter_test::FixtureServer server;
  // Points the session at a recording server, so a request sent despite the bad identifier would
  // show up in the check after the loops.
  vakhost::SetSessionArgument("Url", server.Url());
  const std::string tooLong(65, 'a');
  for (const VakPLMID& filterId : {VakPLMID_Null, VakPLMID::Composite({"A", "B"}), Id("has blank"),
                                   Id(tooLong.c_str()), Id("")}) {
    for (const auto& [name, form] : kListForms) {
      SetUp();
      const Outcome o = Run([&, f = form](auto& roots, auto& bag, auto* monitor) {
        // The options carry a usable specification, so a missing one cannot explain the failure:
        // only the identifier can.
        return f(filterId, roots, bag, monitor, Json(R"({"pfs": {"filter": {}}})"));
      });
      EXPECT_EQ(o.rc, VAK_E_FAIL) << name;
      EXPECT_EQ(Texts(o.roots), Strings{"STALE_ROOT"});
      EXPECT_EQ(Texts(o.bag), Strings{"STALE_OPENED"});
      // ASSERT rather than EXPECT, since the next lines index the first error.
      ASSERT_EQ(o.errors.size(), 1u);
      EXPECT_EQ(o.errors[0].key, "RetrieveFilteredRootFailed");
      EXPECT_EQ(o.errors[0].parameter, "");
      EXPECT_EQ(o.errors[0].severity, 2);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(Calls().getPfs + Calls().driver, 0);
      EXPECT_EQ(vakhost::CallCount(Operation::kAddElements), 0);
    }
  }
  EXPECT_TRUE(server.Requests().empty());
  // The fixture resets counts, session objects and structure but not session arguments, so the
  // address must be taken out here.
  vakhost::RemoveSessionArgument("Url");
}

TEST_F(OpenFilterTest, ASpecificationInTheOptionsIsExecutedWithoutAskingForOne) {
  const VakOmxJsonObject options =
      Json(R"({"pfs": {"filter": {"from": "options"}, "referencedObjects": ["R1"]}})");
  const Outcome o = Run([&](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(Id("FILTER"), roots, bag, monitor, options);
  });
  EXPECT_EQ(o.rc, VAK_S_OK);
  EXPECT_EQ(Calls().getPfs, 0);
  // The default script would answer "from": "server", so "from": "options" here proves the source.
  // Only the pfs member is passed on, not the options around it.
  EXPECT_EQ(Calls().lastSpec.ToString(), options.OptJsonObject("pfs").ToString());
}

// Nothing is executed without a specification, and the one report is the failed filtered
// expand: the specification's retrieval reports nothing of its own.
TEST_F(OpenFilterTest, NoSpecificationFailsWithOneReportAndNoExecution) {
  struct Case {
    const char* what;
    const char* options;
    // Expected retrievals. A pfs key in the options rules out the retrieval even when its value is
    // unusable; only options without the key lead to 1.
    int getPfs;
  };
  for (const Case& c :
       {Case{"empty pfs", R"({"pfs": {}})", 0}, Case{"pfs not an object", R"({"pfs": "text"})", 0},
        Case{"pfs a number", R"({"pfs": 5})", 0}, Case{"pfs an array", R"({"pfs": [{}]})", 0},
        Case{"server gave none", "{}", 1}}) {
    ExecutionScript script;
    // R1 would appear in the roots list if the driver ran after all.
    script.roots = {Id("R1")};
    SetExecution(script);  // its pfs is empty
    const Outcome o = Run([&](auto& roots, auto& bag, auto* monitor) {
      return S::OpenFilter(Id("FILTER"), roots, bag, monitor, Json(c.options));
    });
    EXPECT_EQ(o.rc, VAK_E_FAIL) << c.what;
    EXPECT_EQ(Calls().getPfs, c.getPfs) << c.what;
    EXPECT_EQ(Calls().driver, 0) << c.what;
    EXPECT_EQ(Keys(o.errors), Strings{"FilteredExpandFailed"}) << c.what;
    EXPECT_EQ(o.errors[0].parameter, "");
    EXPECT_EQ(Texts(o.roots), Strings{"STALE_ROOT"});
    EXPECT_EQ(Texts(o.bag), Strings{"STALE_OPENED"});
    EXPECT_EQ(o.out, "");  // the open trace is off here
  }
}

TEST_F(OpenFilterTest, FailedExecutionPassesItsCodeOnAndLoadsNothing) {
  ExecutionScript script;
  // A negative code sends the scripted driver down its failure branch, where it reports an error
  // and appends neither roots nor objects.
  script.rc = VAK_E_NOTFOUND;
  script.pfs = Json(R"({"filter": {}})");
  SetExecution(script);
  const std::vector<
      std::function<int(VakListValVakPLMID&, VakOmbLifeCycleRootsBag&, VakIAdpErrorMonitor*)>>
      calls = {[](auto& roots, auto& bag, auto* monitor) {
                 return S::OpenFilter(Id("FILTER"), roots, bag, monitor, VakOmxJsonObject());
               },
               [](auto& roots, auto& bag, auto* monitor) {
                 return S::OpenFilter(Json(R"({"filter": {}})"), roots, bag, monitor,
                                      VakOmxJsonObject());
               }};
  for (const auto& call : calls) {
    const Outcome o = Run(call);
    EXPECT_EQ(o.rc, VAK_E_NOTFOUND);
    // Order matters: the execution reports first, then the open that called it adds its own entry.
    EXPECT_EQ(Keys(o.errors), (Strings{"ExecuteFilterFailed", "FilteredExpandFailed"}));
    EXPECT_EQ(Texts(o.bag), Strings{"STALE_OPENED"});
    EXPECT_EQ(vakhost::CallCount(Operation::kAddElements), 0);
    // Only the execution's own line: the open operations trace nothing in this program.
    EXPECT_EQ(o.out, " ==> ExecuteFilter / Scripted failure\n");
  }
}

TEST_F(OpenFilterTest, FailedLoadPassesItsCodeOn) {
  vakhost::FailNthCall(Operation::kCompleteAndOpen, 1);
  const Outcome o = Run([](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(Id("FILTER"), roots, bag, monitor, VakOmxJsonObject());
  });
  EXPECT_EQ(o.rc, VAK_E_INJECTED);
  // Unlike a failed execution, a failed load comes after the roots were appended and the bag was
  // emptied, so R1 and R2 stay while STALE_OPENED is gone.
  EXPECT_EQ(Texts(o.roots), (Strings{"STALE_ROOT", "R1", "R2"}));
  EXPECT_EQ(o.bag.Size(), 0);
  EXPECT_EQ(Keys(o.errors), (Strings{"CompleteAndOpenFailed", "OpenFilterFailed"}));
}

TEST_F(OpenFilterTest, SpecificationFormEmptiesTheRootsFirst) {
  const VakOmxJsonObject spec = Json(R"({"filter": {"given": true}, "referencedObject": "R1"})");
  const Outcome o = Run([&](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(spec, roots, bag, monitor, VakOmxJsonObject());
  });
  EXPECT_EQ(o.rc, VAK_S_OK);
  EXPECT_EQ(Texts(o.roots), (Strings{"R1", "R2"}));
  EXPECT_EQ(Texts(o.bag), (Strings{"O1", "O2"}));
  EXPECT_EQ(Calls().driver, 1);
  // Zero at entry shows that STALE_ROOT was removed before the driver ran, not filtered out
  // afterwards.
  EXPECT_EQ(Calls().rootsAtEntry, 0);
  EXPECT_EQ(Calls().getPfs, 0);
  EXPECT_EQ(Calls().lastSpec.ToString(), spec.ToString());
  EXPECT_EQ(o.out, "");
}

TEST_F(OpenFilterTest, SingleRootFormSetsTheRootOnlyOnSuccess) {
  struct Case {
    const char* what;
    std::vector<VakPLMID> roots;
    int rc;
    const char* root;  // after the call; "STALE" when unchanged
  };
  // With R1 and R2 the first root wins. A successful execution without roots overwrites the
  // variable with the null identifier, whereas a failed one leaves STALE in place.
  for (const Case& c :
       {Case{"two roots", {Id("R1"), Id("R2")}, 0, "R1"}, Case{"no root resolved", {}, 0, "null"},
        Case{"execution failed", {Id("R1")}, VAK_E_FAIL, "STALE"}}) {
    ExecutionScript script;
    script.rc = c.rc;
    script.roots = c.roots;
    script.objects = {Id("O1")};
    script.pfs = Json(R"({"filter": {}})");
    SetExecution(script);
    VakPLMID root = Id("STALE");
    VakOmbLifeCycleRootsBag bag;
    VakIAdpErrorMonitor monitor;
    // Run cannot serve here, as it passes a roots list and this form takes a single identifier.
    // The capture takes up the line printed by the failing case, and its text is not examined.
    advfilter_test::StdoutCapture capture;
    EXPECT_EQ(S::OpenFilter(Id("FILTER"), root, bag, &monitor, VakOmxJsonObject()), c.rc);
    capture.Finish();
    EXPECT_EQ(root.ToString().str(), c.root) << c.what;
  }
}

TEST_F(OpenFilterTest, WithoutMonitorFailuresReportNothingAndDoNotCrash) {
  VakListValVakPLMID roots;
  VakOmbLifeCycleRootsBag bag;
  EXPECT_EQ(S::OpenFilter(VakPLMID_Null, roots, bag, nullptr, VakOmxJsonObject()), VAK_E_FAIL);
  // The first open stops at the null identifier; this one gets through the default script and
  // fails only when the load adds its elements.
  vakhost::FailNthCall(Operation::kAddElements, 1);
  EXPECT_EQ(S::OpenFilter(Id("FILTER"), roots, bag, nullptr, VakOmxJsonObject()), VAK_E_INJECTED);
  // Passing no monitor does not mean none exists: one is created along the way.
  EXPECT_EQ(vakhost::CallCount(Operation::kCreateErrorMonitor), 1);
}

}  // namespace
