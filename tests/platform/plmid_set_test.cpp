/*
 * Checks that the identifier set, filled from a list through an iterator, drops duplicates, keeps
 * first-insertion order and tells composite identifiers from simple ones with the same text.
 */
#include "platform/data/plmid_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PLMIDSetTest, HoldsEachIdentifierOnceInFirstInsertionOrder) {
  VakListValVakPLMID list;
  for (const char* id : {"B", "A", "B", "C", "A"}) list.Append(VakPLMID::FromPhysicalId(id));
  list.Append(VakPLMID::Composite({"A", "B"}));
  list.Append(VakPLMID::Composite({"A", "B"}));
  list.Append(VakPLMID::Composite({"AB"}));

  VakPLMIDSet set;
  set.InsertItems(VakListValConstIterator<VakPLMID>(list));
  std::vector<std::string> texts;
  for (const VakPLMID& id : set)
    texts.push_back(id.ToString().str() + (id.IsSimpleId() ? "" : "*"));
  // Eight appended items leave five: the second B, the second A and the repeated A/B composite are
  // dropped. The star marks composites.
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "A", "C", "A/B*", "AB*"}));
  EXPECT_TRUE(set.Contains(VakPLMID::FromPhysicalId("C")));
  EXPECT_FALSE(set.Contains(VakPLMID::FromPhysicalId("A/B")));  // simple, not the composite
}

TEST(PLMIDSetTest, IteratorOfAnEmptyListGivesNothing) {
  VakListValVakPLMID list;
  VakListValConstIterator<VakPLMID> it(list);
  EXPECT_EQ(it.Next(), nullptr);
  VakPLMIDSet set;
  set.InsertItems(VakListValConstIterator<VakPLMID>(list));
  EXPECT_EQ(set.Size(), 0);
}

}  // namespace
