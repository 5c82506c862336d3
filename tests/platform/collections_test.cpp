#include "platform/data/collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// Removals in any order, crowded chains of slots included: every key left is found, every key
// removed is not, and iteration gives the keys left in the order they were inserted.
TEST(VakOmxOHMap, RemovalKeepsTheOthersInInsertionOrder) {
  VakOmxOHMap<VakUnicodeString, int> spread;
  VakOmxOHMap<VakUnicodeString, int, FewHomes> crowded;
  std::vector<std::string> model;  // the keys present, in insertion order
  std::mt19937 random(7);
  auto check = [&] {
    std::vector<std::string> fromSpread, fromCrowded;
    for (const auto& [k, v] : spread) fromSpread.push_back(k.str());
    for (const auto& [k, v] : crowded) fromCrowded.push_back(k.str());
    ASSERT_EQ(fromSpread, model);
    ASSERT_EQ(fromCrowded, model);
    ASSERT_EQ(spread.Size(), static_cast<int>(model.size()));
    for (const std::string& k : model) {
      ASSERT_NE(spread.Locate(VakUnicodeString(k)), nullptr) << k;
      ASSERT_NE(crowded.Locate(VakUnicodeString(k)), nullptr) << k;
    }
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string key = "k" + std::to_string(random() % 200);
    const auto at = std::find(model.begin(), model.end(), key);
    if (random() % 2 == 0) {
      ASSERT_EQ(spread.Insert(VakUnicodeString(key), round), at == model.end() ? 0 : 1);
      crowded.Insert(VakUnicodeString(key), round);
      if (at == model.end()) model.push_back(key);
    } else {
      ASSERT_EQ(spread.Remove(VakUnicodeString(key)) >= 0, at != model.end());
      ASSERT_EQ(crowded.Remove(VakUnicodeString(key)) >= 0, at != model.end());
      ASSERT_EQ(spread.Locate(VakUnicodeString(key)), nullptr);
      ASSERT_EQ(crowded.Locate(VakUnicodeString(key)), nullptr);
      if (at != model.end()) model.erase(at);
    }
    if (round % 50 == 0) check();
  }
  check();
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

namespace {

std::vector<std::string> Texts(const VakListValVakPLMID& list) {
  std::vector<std::string> out;
  for (const VakPLMID& id : list)
    out.push_back(id.IsNull() ? "null" : std::string(id.PhysicalId()));
  return out;
}

VakListValVakPLMID List(const std::vector<std::string>& ids) {
  VakListValVakPLMID list;
  for (const auto& id : ids) list.Append(id.empty() ? VakPLMID() : VakPLMID::FromPhysicalId(id));
  return list;
}

// Paths read from an array are values: changing one, or the array, or a copy of it, changes
// nothing else, and a path outlives its array.
TEST(VakPathsArray, ElementsAndCopiesAreIndependentValues) {
  VakOmxArray<VakListValVakPLMID> paths;
  paths.Append(List({"A", "B"}));
  paths.Append(List({}));
  paths.Append(List({"C", ""}));
  ASSERT_EQ(paths.Size(), 3);
  EXPECT_EQ(Texts(paths[1]), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(paths[2].Size(), 0);
  EXPECT_EQ(Texts(paths[3]), (std::vector<std::string>{"C", "null"}));

  VakListValVakPLMID first = paths[1];
  first.Append(VakPLMID::FromPhysicalId("D"));
  first[1] = VakPLMID::FromPhysicalId("Z");
  EXPECT_EQ(Texts(first), (std::vector<std::string>{"Z", "B", "D"}));
  EXPECT_EQ(Texts(paths[1]), (std::vector<std::string>{"A", "B"}));

  const VakOmxArray<VakListValVakPLMID> copy = paths;
  paths.Append(paths[1]);  // an element of the array itself
  EXPECT_EQ(copy.Size(), 3);
  ASSERT_EQ(paths.Size(), 4);
  EXPECT_EQ(Texts(paths[4]), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(paths[1] == paths[4]);
  EXPECT_FALSE(copy == paths);

  VakListValVakPLMID kept = paths[3];
  paths.RemoveAll();
  EXPECT_EQ(paths.Size(), 0);
  EXPECT_EQ(Texts(kept), (std::vector<std::string>{"C", "null"}));
}

// Paths given as handles into a table of identifiers follow the paths already there.
TEST(VakPathsArray, HandlesFollowThePathsThere) {
  VakOmxArray<VakListValVakPLMID> paths;
  paths.Append(List({"P"}));
  std::vector<VakPLMID> ids{VakPLMID(), VakPLMID::FromPhysicalId("A"),
                            VakPLMID::FromPhysicalId("B")};
  vak_detail::PodArray<std::uint32_t> handles;
  for (std::uint32_t h : {1U, 2U, 0U, 2U}) handles.push_back(h);
  vak_detail::PodArray<std::uint64_t> ends;
  for (std::uint64_t e : {3U, 3U, 4U}) ends.push_back(e);
  paths.AppendHandles(std::move(ids), std::move(handles), std::move(ends));
  ASSERT_EQ(paths.Size(), 4);
  EXPECT_EQ(Texts(paths[1]), (std::vector<std::string>{"P"}));
  EXPECT_EQ(Texts(paths[2]), (std::vector<std::string>{"A", "B", "null"}));
  EXPECT_EQ(paths[3].Size(), 0);
  EXPECT_EQ(Texts(paths[4]), (std::vector<std::string>{"B"}));
  std::vector<std::vector<std::string>> all;
  for (const VakListValVakPLMID& path : paths) all.push_back(Texts(path));
  EXPECT_EQ(all.size(), 4U);
  EXPECT_EQ(all[1], Texts(paths[2]));
}

}  // namespace
