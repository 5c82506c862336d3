/*
 * Runs LoadInSession against the host and checks what the opener received, what came back in the
 * bag and which errors were reported. Load passes the identifiers with a bag that already holds
 * EARLIER, then picks up the record of the last opening, from which the tests read the options the
 * loader chose. Those options come from setting repositories written to a temporary folder. Host
 * call counters show which repositories and opener steps were reached, and injected failures cover
 * the error paths. Counters and the opening record persist between loads within a test unless they
 * are reset.
 */
#include <gtest/gtest.h>

#include "opening/session_loader.h"
#include "platform/data/result.h"
#include "tests/opening/session_loader_fixture.h"

namespace {

using advfilter_test::Id;
using advfilter_test::Texts;
using vakhost::Operation;

class SessionLoaderTest : public advfilter_test::SessionLoaderFixture {};

TEST_F(SessionLoaderTest, OpensEachIdentifierOnceAndReturnsTheRoots) {
  // The link puts B below A, so B is opened but isn't returned as a root. Of the four identifiers
  // given, three are opened, in order of first appearance: B, A, C.
  ASSERT_EQ(vakhost::AddStructureLink(Id("A"), Id("B")), VAK_S_OK);
  const Outcome o = Load({"B", "A", "B", "C"});
  EXPECT_EQ(o.rc, VAK_S_OK);
  EXPECT_EQ(Texts(o.bag), (std::vector<std::string>{"A", "C"}));  // the earlier root is gone
  ASSERT_TRUE(o.opened);
  ASSERT_EQ(o.record.elements.size(), 3u);
  EXPECT_EQ(o.record.elements[0].ToString().str(), "B");
  EXPECT_TRUE(o.record.hasCompletionParameters);
  EXPECT_TRUE(o.record.baseCompletion);
  EXPECT_FALSE(o.record.materialsCompletion);
  EXPECT_FALSE(o.record.difObjectsCompletion);
  EXPECT_EQ(o.record.loadingMode, 1);
  EXPECT_TRUE(o.record.hasMonitor);
  EXPECT_FALSE(vakhost::FindSessionObject("C").IsNull());
  EXPECT_TRUE(o.errors.empty());
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(vakhost::CallCount(Operation::kCreateErrorMonitor), 0);
}

TEST_F(SessionLoaderTest, EmptyListOpensNothingAndSucceeds) {
  const Outcome o = Load({});
  EXPECT_EQ(o.rc, VAK_S_OK);
  EXPECT_EQ(o.bag.Size(), 0);
  // The opener is still called for an empty list, so success here is its answer and not a shortcut
  // taken by the loader.
  EXPECT_EQ(vakhost::CallCount(Operation::kCompleteAndOpen), 1);
}

TEST_F(SessionLoaderTest, RenderingStyleBitEightSwitchesMaterials) {
  // Only the bit worth 8 counts: 9 is 8+1 and 15 is 8+4+2+1, so both switch materials on, while 7
  // is 4+2+1 and 16 is a higher bit alone.
  for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
           {"8", true}, {"9", true}, {"15", true}, {"0", false}, {"7", false}, {"16", false}}) {
    Setting("FrameGeneral", "RenderingStyle.Default", value);
    const Outcome o = Load({"A"});
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.record.materialsCompletion, on) << value;
    // The result is the masked bit itself, 8 and not 1, so callers should test it for being
    // nonzero.
    EXPECT_EQ(oru_detail::AreMaterialsOpened(), on ? 8 : 0) << value;
  }
  // A repository without the attribute and a missing repository must both count as off.
  Setting("FrameGeneral", "RenderingStyle.Other", "8");
  EXPECT_EQ(oru_detail::AreMaterialsOpened(), 0);
  settings.Remove("FrameGeneral.json");
  EXPECT_EQ(oru_detail::AreMaterialsOpened(), 0);
}

TEST_F(SessionLoaderTest, RepresentationsWithout3DOnlyForExactlyOne) {
  struct Case {
    const char* json;  // null: no repository
    int mode;
  };
  // Neither another nonzero number nor the text "1" enables mode 7; these fall back to mode 1, as
  // a missing repository does.
  for (const Case& c : {Case{"1", 7}, Case{"0", 1}, Case{"2", 1}, Case{"\"1\"", 1}, Case{"-1", 1},
                        Case{nullptr, 1}}) {
    // Each case starts without the repository; otherwise the null case would read the value left
    // by the case before it.
    settings.Remove("MurnLyxNOpen.json");
    if (c.json) Setting("MurnLyxNOpen", "LyxNOpenRepsWithout3D", c.json);
    const Outcome o = Load({"A"});
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.record.loadingMode, c.mode) << (c.json ? c.json : "no repository");
  }
  Setting("MurnLyxNOpen", "SomethingElse", "1");
  EXPECT_EQ(Load({"A"}).record.loadingMode, 1);
}

// Two loads in one process with different values guard against the setting being cached after its
// first use.
TEST_F(SessionLoaderTest, SettingsAreReadAgainAtEveryLoad) {
  Setting("FrameGeneral", "RenderingStyle.Default", "8");
  EXPECT_TRUE(Load({"A"}).record.materialsCompletion);
  Setting("FrameGeneral", "RenderingStyle.Default", "0");
  EXPECT_FALSE(Load({"A"}).record.materialsCompletion);
}

TEST_F(SessionLoaderTest, DIFObjectsNeedTheEnvironmentWhichThisProgramLacks) {
  Setting("LyxNavigator", "2DPresentationLoading", "1");
  const Outcome o = Load({"A"});
  EXPECT_FALSE(o.record.difObjectsCompletion);
  // Only the materials and loading-mode repositories were opened.
  EXPECT_EQ(vakhost::CallCount(Operation::kGetRepository), 2);
}

TEST_F(SessionLoaderTest, WithoutCompletionParametersNoOptionSettingIsRead) {
  Setting("FrameGeneral", "RenderingStyle.Default", "8");
  // Losing the completion parameters isn't an error for the load: it goes on without them, and the
  // materials setting of 8 is never consulted.
  vakhost::FailNthCall(Operation::kCompletionParameters, 1);
  const Outcome o = Load({"A"});
  EXPECT_EQ(o.rc, VAK_S_OK);
  EXPECT_FALSE(o.record.hasCompletionParameters);
  EXPECT_EQ(vakhost::CallCount(Operation::kGetRepository), 1);  // the loading mode's alone
  EXPECT_EQ(Texts(o.bag), (std::vector<std::string>{"A"}));
}

TEST_F(SessionLoaderTest, FailingOpenerStepsEmptyTheBagAndReport) {
  struct Case {
    Operation op;
    const char* openerKey;
    // A failure while adding elements ends the load before the opening step, hence 0 calls; the
    // other case fails in that step itself, hence 1.
    int completeCalls;
  };
  for (const Case& c : {Case{Operation::kAddElements, "AddElementsFailed", 0},
                        Case{Operation::kCompleteAndOpen, "CompleteAndOpenFailed", 1}}) {
    // Resetting the host's counters lets each case expect exactly one AddElements call.
    SetUp();
    vakhost::FailNthCall(c.op, 1);
    const Outcome o = Load({"A", "B"});
    EXPECT_EQ(o.rc, VAK_E_INJECTED) << c.openerKey;  // the opener's status, unchanged
    EXPECT_EQ(o.bag.Size(), 0);
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(vakhost::CallCount(Operation::kAddElements), 1);
    EXPECT_EQ(vakhost::CallCount(Operation::kCompleteAndOpen), c.completeCalls);
    EXPECT_EQ(o.out, "");  // no trace switch in this program
    // The opener writes into the caller's monitor, then the loader makes its report.
    ASSERT_EQ(o.errors.size(), 2u);
    EXPECT_EQ(o.errors[0].key, c.openerKey);
    EXPECT_EQ(o.errors[1].key, "OpenFilterFailed");
    EXPECT_EQ(o.errors[1].catalog, "OruStrRefinementServices");
    EXPECT_EQ(o.errors[1].parameter, "ErrorOpenAdvFilter");
    EXPECT_EQ(o.errors[1].severity, 2);
  }
}

TEST_F(SessionLoaderTest, WithoutACallersMonitorTheOpenerGetsACreatedOne) {
  Outcome o = Load({"A"}, false);
  EXPECT_EQ(o.rc, VAK_S_OK);
  EXPECT_EQ(vakhost::CallCount(Operation::kCreateErrorMonitor), 1);
  EXPECT_TRUE(o.record.hasMonitor);

  // A failure still empties the bag; the created monitor takes the opener's report.
  vakhost::FailNthCall(Operation::kCompleteAndOpen, 1);
  o = Load({"A"}, false);
  EXPECT_EQ(o.rc, VAK_E_INJECTED);
  EXPECT_EQ(o.bag.Size(), 0);

  // When no monitor can be created the opener works without one.
  vakhost::ClearLastOpening();
  vakhost::FailNthCall(Operation::kCreateErrorMonitor, 1);
  o = Load({"A"}, false);
  EXPECT_EQ(o.rc, VAK_S_OK);
  EXPECT_FALSE(o.record.hasMonitor);
}

}  // namespace
