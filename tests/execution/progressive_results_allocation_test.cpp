// What the result parser passes over costs it no memory: a long text where the parser reads
// nothing (a member it does not know, a container it skips, a member name), fed piece by piece,
// is not kept, so that no allocation is made while it comes; the answer still gives its result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/progressive_results.h"
#include "platform/host/test_seams.h"
#include "tests/execution/progressive_results_support.h"
#include "tests/support/failing_allocation.h"

namespace {

TEST(PassedOver, ALongTextTheParserDoesNotReadIsNotKept) {
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("R1", "VPMReference", "Root"));
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("O1", "VPMReference", "Object"));
  struct Case {
    const char* name;
    std::string before;  // the answer up to the long text
    std::string after;   // and after it
  };
  const Case cases[] = {
      {"a member of the document", R"({"note":")", R"(","results":[{"resourceid":"O1"}]})"},
      {"a member of an item", R"({"results":[{"resourceid":"O1","note":")", R"("}]})"},
      {"inside a container passed over", R"({"results":[{"resourceid":"O1","x":{"y":[")",
       R"("]}}]})"},
      {"an item that is a string", R"({"results":[{"resourceid":"O1"},")", R"("]})"},
      {"a member name", R"({"results":[{"resourceid":"O1",")", R"(":1}]})"},
  };
  const std::string piece(65536, 'a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oru_detail::ProgressiveAnswerParser parser(advfilter_test::Texts({"R1"}));
    ASSERT_GE(parser.Feed(c.before.data(), c.before.size()), 0);
    ASSERT_GE(parser.Feed(piece.data(), piece.size()), 0);
    advfilter_test::FailNthAllocation(1);
    int rc = 0;
    for (int i = 0; i < 256 && rc >= 0; ++i) rc = parser.Feed(piece.data(), piece.size());
    const bool allocated = advfilter_test::AllocationFailed();
    advfilter_test::FailNthAllocation(0);
    EXPECT_FALSE(allocated);
    ASSERT_GE(rc, 0);
    ASSERT_GE(parser.Feed(c.after.data(), c.after.size()), 0);
    VakListValVakPLMID objects;
    VakPathsArray paths;
    ASSERT_GE(parser.Finish(objects, paths), 0);
    EXPECT_EQ(advfilter_test::Ids(objects), (std::vector<std::string>{"R1", "O1"}));
  }
  vakhost::ClearSessionObjects();
}

}  // namespace
