/*
 * Checks the search text that GetFilterSearchPreCondition builds around a filter identifier. The
 * expected texts are put together from a head that depends on the selector, the identifier and a
 * common tail, and one literal comparison guards against a mistake in those pieces. A null
 * identifier is refused, whereas a composite one is accepted and leaves the name empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/OruNextGenFilterServices.h"

namespace {

const std::string kRoot = "internal_95_path_95_orustrrefinementabstract_46_orustrrefroot:((((";
const std::string kVdrp =
    "internal_95_path_95_orustrrefinementvdrpspec_46_orustrrefrootextpos:((((";
// Closes the four parentheses opened by either head: three after "PE" and the last after "Sep".
const std::string kTail = " BEFORE/1 \"PE\"))) SPLIT \"Sep\")";

std::string Precondition(const VakPLMID& id, int vdrp) {
  // The earlier content shows that the result replaces the output rather than being appended to
  // it.
  VakString out = "previous";
  EXPECT_EQ(OruNextGenFilterServices::GetFilterSearchPreCondition(id, out, vdrp), 0);
  return out.str();
}

TEST(SearchPrecondition, TextForEachSelector) {
  const VakPLMID id = VakPLMID::FromPhysicalId("5D3B1A0F00004C1C");
  const std::string root = kRoot + "5D3B1A0F00004C1C" + kTail;
  const std::string vdrp = kVdrp + "5D3B1A0F00004C1C" + kTail;
  const struct {
    int selector;
    std::string text;
  } cases[] = {
      {-3, root}, {0, root}, {1, "(" + root + ") OR (" + vdrp + ")"}, {2, root}, {7, root},
  };
  for (const auto& c : cases) EXPECT_EQ(Precondition(id, c.selector), c.text) << c.selector;

  // The whole text, byte for byte, once.
  EXPECT_EQ(Precondition(VakPLMID::FromPhysicalId("P"), 1),
            "(internal_95_path_95_orustrrefinementabstract_46_orustrrefroot:((((P BEFORE/1 "
            "\"PE\"))) SPLIT \"Sep\")) OR "
            "(internal_95_path_95_orustrrefinementvdrpspec_46_orustrrefrootextpos:((((P "
            "BEFORE/1 \"PE\"))) SPLIT \"Sep\"))");
}

TEST(SearchPrecondition, IdentifierThatIsNotSimpleLeavesAnEmptyName) {
  EXPECT_EQ(Precondition(VakPLMID::Composite({"A", "B"}), 0), kRoot + kTail);
  EXPECT_NE(Precondition(VakPLMID::Composite({"A", "B"}), 0).find("(((( BEFORE/1"),
            std::string::npos);
}

TEST(SearchPrecondition, NullIdentifierIsRejectedAndTheOutputKept) {
  for (int selector : {0, 1}) {
    VakString out = "kept";
    // The cast turns the unsigned HRESULT into the negative int that is returned, -2147024809.
    EXPECT_EQ(OruNextGenFilterServices::GetFilterSearchPreCondition(VakPLMID_Null, out, selector),
              static_cast<int>(0x80070057u));
    EXPECT_EQ(out.str(), "kept");
  }
}

}  // namespace
