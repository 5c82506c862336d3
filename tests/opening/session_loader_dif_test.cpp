// Run as two programs: with both DIF variables defined (empty values), and with one of them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "opening/session_loader.h"
#include "tests/opening/session_loader_fixture.h"

namespace {

using vakhost::Operation;

class SessionLoaderDIFTest : public advfilter_test::SessionLoaderFixture {};

TEST_F(SessionLoaderDIFTest, PresentationLoadingOfOneNeedsBothVariables) {
  const bool both = std::getenv("DIFFilteringAtOpen") && std::getenv("ELEC_LOCATIONPLAN");
  for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
           {"1", both}, {"0", false}, {"2", false}, {"true", false}}) {
    Setting("LyxNavigator", "2DPresentationLoading", value);
    vakhost::ResetCallCounts();
    const Outcome o = Load({"A"});
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.record.difObjectsCompletion, on) << value;
    // The repository is opened only when both variables are defined.
    EXPECT_EQ(vakhost::CallCount(Operation::kGetRepository), both ? 3 : 2);
  }
  settings.Remove("LyxNavigator.json");
  EXPECT_EQ(oru_detail::AreDIFsObjectsOpened(), 0);
}

}  // namespace
