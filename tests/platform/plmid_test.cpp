/*
 * Checks identifier handles as values: which are fit for remote use, how the simple form is read,
 * and when two are equal. It also checks the keys and hashes made from physical identifiers. The
 * batch calls PackHandles, CopyHandles and CopyMany must leave handles that read like their
 * sources, whatever the targets held before and whichever handles are dropped first.
 */
#include "platform/data/plmid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(VakPLMID, ValidForRemoteUsage) {
  struct Case {
    VakPLMID id;
    unsigned char valid;
  };
  // The cases fix the limits: 64 characters pass and 65 fail, as does an empty identifier. Dot,
  // underscore and hyphen pass, while ampersand, space and slash do not. Composite and null
  // identifiers are refused.
  const Case cases[] = {
      {VakPLMID::FromPhysicalId("0123456789ABCDEF0123456789ABCDEF"), 1},
      {VakPLMID::FromPhysicalId("a.b_c-D"), 1},
      {VakPLMID::FromPhysicalId(std::string(64, 'A')), 1},
      {VakPLMID::FromPhysicalId(std::string(65, 'A')), 0},
      {VakPLMID::FromPhysicalId(""), 0},
      {VakPLMID::FromPhysicalId("A&B"), 0},
      {VakPLMID::FromPhysicalId("A B"), 0},
      {VakPLMID::FromPhysicalId("A/B"), 0},
      {VakPLMID::Composite({"A", "B"}), 0},
      {VakPLMID_Null, 0},
  };
  for (const auto& c : cases) {
    // 7 is neither expected answer, so a call that leaves the flag unwritten fails the test.
    unsigned char flag = 7;
    c.id.IsValidForRemoteUsage(flag);
    EXPECT_EQ(flag, c.valid) << c.id.ToString(0).str();
  }
}

TEST(VakPLMID, SimpleFormGivesThePhysicalId) {
  struct Case {
    VakPLMID id;
    bool simple;
    const char* physicalId;
  };
  const Case cases[] = {{VakPLMID::FromPhysicalId("P1", "T", "N"), true, "P1"},
                        {VakPLMID::Composite({"A", "B"}), false, ""},
                        {VakPLMID_Null, false, ""}};
  for (const auto& c : cases) {
    bool flag = true;
    VakPLMID_Simple simple;
    VakUnicodeString text;
    // The simple form is read only when the status is good and the flag is set. For the composite
    // and the null identifier either sign of refusal will do, and the text stays empty.
    const int rc = VakPLMID_Iterator(c.id).IsSimple(flag, simple);
    if (rc >= 0 && flag) simple.GetPhysicalIdAsString(text);
    EXPECT_EQ(rc >= 0 && flag, c.simple);
    EXPECT_EQ(text, VakUnicodeString(c.physicalId));
  }
}

TEST(VakPLMID, ValueSemantics) {
  VakPLMID a = VakPLMID::FromPhysicalId("P", "Type", "Name");
  VakPLMID b = a;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == VakPLMID::FromPhysicalId("P"));  // the same object, whatever resolution gave
  EXPECT_FALSE(a == VakPLMID_Null);
  EXPECT_TRUE(VakPLMID() == VakPLMID_Null);
  // Clearing one copy must leave the other readable, which the name read from a shows.
  b = VakPLMID_Null;
  EXPECT_EQ(a.Name(), "Name");
  VakPLMID moved = std::move(a);
  EXPECT_EQ(moved.Type(), "Type");
  EXPECT_TRUE(VakPLMID::Composite({"A", "B"}) == VakPLMID::Composite({"A", "B"}));
  // A composite with a single component is still not the simple identifier of the same text.
  EXPECT_FALSE(VakPLMID::Composite({"A"}) == VakPLMID::FromPhysicalId("A"));
}

TEST(VakPLMID_Any, KeysFromTextAndFromBytes) {
  VakPLMID_Any fromText;
  VakPLMID_Any fromBytes;
  const std::string longId(100, 'L');  // longer than the bytes a key holds in itself
  // The same two keys are reused from short to long to empty, so each load must fully replace the
  // previous content. The empty identifier is refused but still leaves both keys empty and equal.
  for (const std::string& id : {std::string("P1"), longId, std::string()}) {
    const int rcText = fromText.FromString(VakUnicodeString(id));
    const int rcBytes = fromBytes.FromView(id);
    EXPECT_EQ(rcText, rcBytes);
    EXPECT_EQ(rcBytes < 0, id.empty());
    EXPECT_TRUE(fromText == fromBytes);
    EXPECT_EQ(fromBytes.PhysicalId(), id);
    EXPECT_EQ(std::hash<VakPLMID_Any>{}(fromText), std::hash<VakPLMID_Any>{}(fromBytes));
  }
  EXPECT_LT(fromBytes.FromView(std::string_view()), 0);  // a view of nothing at all
  EXPECT_TRUE(fromBytes.PhysicalId().empty());
  // Identifiers that differ in one byte anywhere, or in length only, hash apart.
  const std::string base = "0123456789ABCDEF0123456789ABCDEF";
  std::vector<std::size_t> hashes;
  for (std::size_t at = 0; at <= base.size(); ++at) {
    // For positions 0 to 31 one character becomes x, which base does not contain. The last round,
    // 32, drops the final character instead, giving 31. With base itself that makes 34 hashes.
    std::string id = base.substr(0, at == base.size() ? at - 1 : base.size());
    if (at < base.size()) id[at] = 'x';
    hashes.push_back(vak_detail::HashPhysicalId(id));
  }
  hashes.push_back(vak_detail::HashPhysicalId(base));
  // Sorting brings equal hashes together, so looking at neighbours finds a collision between any
  // two.
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

// Packed handles stay equal to their sources and outlive them, the block, and each other in any
// order (the sanitizer build checks the memory).
TEST(VakPLMID, PackedHandlesKeepTheirRecords) {
  std::vector<VakPLMID> ids = {VakPLMID::FromPhysicalId("P1", "T1", "N1"), VakPLMID_Null,
                               VakPLMID::Composite({"A", "B"}),
                               VakPLMID::FromPhysicalId("P2", "T2", "N2")};
  // Copies taken before the packing serve as the reference for every comparison below.
  const std::vector<VakPLMID> sources = ids;
  vak_detail::PackHandles(ids.data(), ids.size());
  ASSERT_EQ(ids.size(), sources.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_TRUE(ids[i] == sources[i]) << i;
    EXPECT_EQ(ids[i].IsNull(), sources[i].IsNull());
    EXPECT_EQ(ids[i].ToString(0), sources[i].ToString(0));
    EXPECT_EQ(ids[i].Type(), sources[i].Type());
    EXPECT_EQ(ids[i].Name(), sources[i].Name());
    EXPECT_EQ(ids[i].Components(), sources[i].Components());
  }
  EXPECT_FALSE(ids[0] == ids[3]);
  EXPECT_TRUE(ids[0] == VakPLMID::FromPhysicalId("P1"));

  // Taken between two packings, this handle must still read correctly after the others are
  // repacked and cleared, and after its own move into last.
  VakPLMID kept = ids[3];
  vak_detail::PackHandles(ids.data(), ids.size());  // packing packed handles again
  EXPECT_TRUE(ids[3] == kept);
  ids.clear();
  VakPLMID last = std::move(kept);
  EXPECT_EQ(last.PhysicalId(), "P2");
  EXPECT_EQ(last.Name(), "N2");
  last = VakPLMID_Null;  // drops the first block
  EXPECT_EQ(sources[3].Name(), "N2");

  // A null source pointer clears its target: the second handle held Y and must end up null.
  const VakPLMID* from[] = {&sources[0], nullptr, &sources[2]};
  VakPLMID to[3] = {VakPLMID::FromPhysicalId("X"), VakPLMID::FromPhysicalId("Y"), VakPLMID()};
  vak_detail::CopyHandles(from, 3, to);
  EXPECT_TRUE(to[0] == sources[0]);
  EXPECT_TRUE(to[1].IsNull());
  EXPECT_TRUE(to[2] == sources[2]);

  // A batch with only null handles has no record to pack and must stay null.
  std::vector<VakPLMID> nulls(3);
  vak_detail::PackHandles(nulls.data(), nulls.size());
  EXPECT_TRUE(nulls[0].IsNull());
}

}  // namespace

namespace {

TEST(VakPLMID, CopyManyCopiesABatch) {
  const VakPLMID a = VakPLMID::FromPhysicalId("A", "T", "Name A");
  const VakPLMID b = VakPLMID::FromPhysicalId("B");
  // The same source appears twice, and each target already holds a handle that must be replaced,
  // by null where the pointer is null.
  const VakPLMID* from[] = {&a, nullptr, &b, &a};
  VakPLMID to[4] = {VakPLMID::FromPhysicalId("OLD"), VakPLMID::FromPhysicalId("OLD"),
                    VakPLMID::FromPhysicalId("OLD"), VakPLMID::FromPhysicalId("OLD")};
  VakPLMID::CopyMany(from, 4, to);
  EXPECT_EQ(to[0].Name(), "Name A");
  EXPECT_TRUE(to[1] == VakPLMID_Null);
  EXPECT_EQ(to[2].PhysicalId(), "B");
  EXPECT_TRUE(to[3] == a);
}

}  // namespace
