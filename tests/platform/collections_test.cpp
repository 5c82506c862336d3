#include "platform/data/collections.h"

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

// A hash that sends every key to a few homes, so that lookups walk chains of slots.
struct FewHomes {
  std::size_t operator()(const VakUnicodeString& key) const {
    return std::hash<VakUnicodeString>{}(key) % 3;
  }
};

TEST(VakOmxOHMap, LocateManyGivesWhatLocateGives) {
  VakOmxOHMap<VakUnicodeString, int> empty;
  const VakUnicodeString one[] = {"a"};
  const int sentinel = 0;
  const int* none[] = {&sentinel};
  empty.LocateMany(one, 1, none);
  EXPECT_EQ(none[0], nullptr);

  VakOmxOHMap<VakUnicodeString, int> spread;
  VakOmxOHMap<VakUnicodeString, int, FewHomes> crowded;
  std::vector<VakUnicodeString> keys;
  for (int i = 0; i < 100; ++i) {
    const VakUnicodeString key = "k" + std::to_string(i);
    spread.Insert(key, i);
    crowded.Insert(key, i);
    keys.push_back(key);
    if (i % 7 == 0) keys.push_back("missing" + std::to_string(i));
  }
  keys.push_back("k5");  // a key asked twice
  // Counts that end inside a group of lookups and on its border.
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{17}, keys.size()}) {
    std::vector<const int*> fromSpread(count, nullptr);
    std::vector<const int*> fromCrowded(count, nullptr);
    spread.LocateMany(keys.data(), count, fromSpread.data());
    crowded.LocateMany(keys.data(), count, fromCrowded.data());
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(fromSpread[i], spread.Locate(keys[i])) << keys[i].str();
      EXPECT_EQ(fromCrowded[i], crowded.Locate(keys[i])) << keys[i].str();
    }
  }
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
