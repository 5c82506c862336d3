// Run as several programs, each with its own trace variables, since the loader reads its switch
// once per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "context/diagnostics.h"
#include "platform/data/result.h"
#include "tests/opening/perfo_labels.h"
#include "tests/opening/session_loader_fixture.h"

namespace {

using advfilter_test::PerfoLabels;
using advfilter_test::WithoutPerfo;
using vakhost::Operation;
using Labels = std::vector<std::string>;

class SessionLoaderTraceTest : public advfilter_test::SessionLoaderFixture {
 protected:
  void SetUp() override {
    SessionLoaderFixture::SetUp();
    oru_detail::InitDebug();  // as the execution that runs before every load does
  }
  // Timing blocks need the level at 1 or more; the switch is on in every program of this test.
  static bool Timing() {
    const char* level = std::getenv("DEBUG_AdvFilter");
    return level && std::atoi(level) >= 1;
  }
};

TEST_F(SessionLoaderTraceTest, SuccessShowsOnlyTheTimingBlocks) {
  const Outcome o = Load({"A"});
  EXPECT_EQ(o.rc, VAK_S_OK);
  const Labels expected = Timing() ? Labels{"ApplyPredefinedRules", "CompleteAndOpen"} : Labels{};
  EXPECT_EQ(PerfoLabels(o.out), expected);
  EXPECT_EQ(WithoutPerfo(o.out), "");
}

TEST_F(SessionLoaderTraceTest, FailurePrintsTheCatalogueMessageOfTheStep) {
  struct Case {
    Operation op;
    const char* line;
    Labels labels;
  };
  for (const Case& c :
       {Case{Operation::kAddElements,
             "Opening the filtered content failed at step: Add elements\n",
             {}},
        Case{Operation::kCompleteAndOpen,
             "Opening the filtered content failed at step: Complete and Open elements\n",
             {"ApplyPredefinedRules", "CompleteAndOpen"}}}) {
    for (bool withMonitor : {true, false}) {
      vakhost::FailNthCall(c.op, 1);
      const Outcome o = Load({"A"}, withMonitor);
      EXPECT_EQ(o.rc, VAK_E_INJECTED);
      EXPECT_EQ(WithoutPerfo(o.out), c.line);
      EXPECT_EQ(PerfoLabels(o.out), Timing() ? c.labels : Labels{});
      EXPECT_EQ(o.errors.empty(), !withMonitor);
    }
  }
}

}  // namespace
