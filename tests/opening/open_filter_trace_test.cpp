// Run as several programs, each with its own trace variables, since every open operation reads
// its switch once per process. What each program shows follows from the variables it runs with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/data/result.h"
#include "tests/opening/open_filter_fixture.h"
#include "tests/opening/perfo_labels.h"

namespace {

using advfilter_test::ExecutionScript;
using advfilter_test::Id;
using advfilter_test::Json;
using advfilter_test::PerfoLabels;
using advfilter_test::SetExecution;
using advfilter_test::WithoutPerfo;
using S = OruNextGenFilterServices;
using Labels = std::vector<std::string>;

// The switches and the level as this program's environment makes them.
struct Switches {
  // Members are initialised in declaration order, and the next one reads this one, so openOnly has
  // to stay first. Both switches test only whether the variable exists: DEBUG_AdvFilter=0 turns
  // open on but leaves level1 off.
  bool openOnly = std::getenv("DEBUG_Open_AdvFilter") != nullptr;     // specification form
  bool open = std::getenv("DEBUG_AdvFilter") != nullptr || openOnly;  // _OpenFilter, loader
  bool level1 = std::getenv("DEBUG_AdvFilter") && std::atoi(std::getenv("DEBUG_AdvFilter")) >= 1;
};

// Adds `labels` to `to` when `on`.
void Add(Labels& to, bool on, Labels labels) {
  // Conditional appending keeps the expected labels in the order in which the blocks are printed,
  // so the calls to Add must follow the control flow of the operation.
  if (on) to.insert(to.end(), labels.begin(), labels.end());
}

class OpenFilterTraceTest : public advfilter_test::OpenFilterFixture {
 protected:
  const Switches s;
};

TEST_F(OpenFilterTraceTest, SpecificationFormTimingBlocksInOrder) {
  const Outcome o = Run([](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(Json(R"({"filter": {}})"), roots, bag, monitor, VakOmxJsonObject());
  });
  ASSERT_EQ(o.rc, VAK_S_OK);
  // With DEBUG_AdvFilter=1 alone, three labels are expected: the driver's, then the loader's two.
  // Defining DEBUG_Open_AdvFilter as well adds ExecuteFilter after the driver's and a second
  // CompleteAndOpen at the end, making five. With DEBUG_Open_AdvFilter alone the level stays below
  // 1 and no block appears.
  Labels expected;
  Add(expected, s.level1, {"OruNextGenFilterServices::ExecuteFilter"});
  Add(expected, s.level1 && s.openOnly, {"ExecuteFilter"});
  Add(expected, s.level1 && s.open, {"ApplyPredefinedRules", "CompleteAndOpen"});
  Add(expected, s.level1 && s.openOnly, {"CompleteAndOpen"});
  EXPECT_EQ(PerfoLabels(o.out), expected);
  EXPECT_EQ(WithoutPerfo(o.out), "");
}

TEST_F(OpenFilterTraceTest, IdentifierFormTimingBlocksInOrder) {
  const Outcome o = Run([](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(Id("FILTER"), roots, bag, monitor, VakOmxJsonObject());
  });
  ASSERT_EQ(o.rc, VAK_S_OK);
  Labels expected;
  Add(expected, s.level1, {"OruNextGenFilterServices::ExecuteFilter"});
  // level1 implies open, since both need DEBUG_AdvFilter, so this form shows either all five
  // labels or none. The second CompleteAndOpen is the operation's own measurement around the
  // loader's.
  Add(expected, s.level1 && s.open,
      {"ExecuteFilter", "ApplyPredefinedRules", "CompleteAndOpen", "CompleteAndOpen"});
  EXPECT_EQ(PerfoLabels(o.out), expected);
  EXPECT_EQ(WithoutPerfo(o.out), "");
}

TEST_F(OpenFilterTraceTest, FailureLinesHaveNoLineEnd) {
  ExecutionScript failing;
  failing.rc = VAK_E_FAIL;
  failing.pfs = Json(R"({"filter": {}})");
  SetExecution(failing);
  const std::string executionLine = " ==> ExecuteFilter / Scripted failure\n";

  Outcome o = Run([](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(Json(R"({"filter": {}})"), roots, bag, monitor, VakOmxJsonObject());
  });
  EXPECT_EQ(WithoutPerfo(o.out),
            executionLine + (s.openOnly ? " ==> OpenFilter / Filtered Expand Failed" : ""));

  o = Run([](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(Id("FILTER"), roots, bag, monitor, VakOmxJsonObject());
  });
  EXPECT_EQ(WithoutPerfo(o.out),
            executionLine + (s.open ? " ==> _OpenFilter / Filtered Expand Failed" : ""));
  Labels expected;
  Add(expected, s.level1, {"OruNextGenFilterServices::ExecuteFilter"});
  Add(expected, s.level1 && s.open, {"ExecuteFilter"});
  EXPECT_EQ(PerfoLabels(o.out), expected);

  // Without a specification the open says that the filtered expand failed, and the execution
  // by identifier says nothing.
  o = Run([](auto& roots, auto& bag, auto* monitor) {
    return S::OpenFilter(Id("FILTER"), roots, bag, monitor, Json(R"({"pfs": {}})"));
  });
  EXPECT_EQ(o.rc, VAK_E_FAIL);
  EXPECT_EQ(WithoutPerfo(o.out), s.open ? " ==> _OpenFilter / Filtered Expand Failed" : "");
  {
    VakListValVakPLMID roots, objects;
    advfilter_test::StdoutCapture capture;
    EXPECT_EQ(S::ExecuteFilter(Id("FILTER"), roots, objects, nullptr, Json(R"({"pfs": {}})")),
              VAK_E_FAIL);
    EXPECT_EQ(capture.Finish(), "");
  }

  // An invalid identifier fails before any measurement is shown.
  o = Run([](auto& roots, auto& bag, auto* monitor) {
    return S::OpenVDRPFilter(VakPLMID_Null, roots, bag, monitor, VakOmxJsonObject());
  });
  EXPECT_EQ(o.out, s.open ? " ==> _OpenFilter / Invalid Root PLMID" : "");
}

}  // namespace
