#include "platform/collections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(VakOmxOHMap, OneEntryPerKeyInInsertionOrder) {
  VakOmxOHMap<VakUnicodeString, int> map;
  EXPECT_EQ(map.Insert("b", 1), 0);
  EXPECT_EQ(map.Insert("a", 2), 0);
  EXPECT_EQ(map.Insert("b", 3), 1);  // kept as it was
  EXPECT_EQ(map.Insert("c", 4), 0);
  ASSERT_NE(map.Locate("b"), nullptr);
  EXPECT_EQ(*map.Locate("b"), 1);
  EXPECT_EQ(map.Locate("z"), nullptr);

  EXPECT_GE(map.Remove("a"), 0);
  EXPECT_LT(map.Remove("a"), 0);
  std::vector<std::string> order;
  for (const auto& [k, v] : map) order.push_back(k.str());
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(*map.Locate("c"), 4);  // still found after the removal before it
  map.RemoveAll();
  EXPECT_EQ(map.Size(), 0);
}

TEST(VakListVal, OneBased) {
  VakListValVakUnicodeString list;
  list.Append("x");
  list.Append("y");
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list[1], VakUnicodeString("x"));
  EXPECT_EQ(list[2], VakUnicodeString("y"));
  list.RemoveAll(1);
  EXPECT_EQ(list.Size(), 0);
}

}  // namespace
