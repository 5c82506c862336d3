// The host's hash table: what is added is found again across growth, numbers are given in the
// order keys come even where their hashes meet, and a reserved table does not grow, at each
// maximum load.
#include "cli/output/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using advfilter_cli::KeyValueTable;
using advfilter_cli::MaxLoad;
using advfilter_cli::NumberTable;

TEST(HashTable, KeysAndValuesSurviveGrowth) {
  KeyValueTable table;
  EXPECT_EQ(table.Get(7), 0u);  // an empty table
  std::unordered_map<std::uint64_t, std::uint64_t> model;
  std::mt19937_64 random(33);
  // Keys that a probe sequence might mistake for a free slot or wrap on, then random ones.
  std::vector<std::uint64_t> keys = {0, 1, UINT64_MAX, UINT64_MAX - 1, std::uint64_t{1} << 63};
  for (int i = 0; i < 200000; ++i) keys.push_back(random() % 150000);
  for (const std::uint64_t k : keys) {
    table.At(k) += k | 1;
    model[k] += k | 1;
  }
  EXPECT_EQ(table.Size(), model.size());
  for (const auto& [k, v] : model) ASSERT_EQ(table.Get(k), v) << k;
  EXPECT_EQ(table.Get(150001), 0u);
}

TEST(HashTable, NumbersFollowTheOrderOfKeysEvenWhereHashesMeet) {
  for (const MaxLoad load : {MaxLoad::Half(), MaxLoad::ThreeQuarters(), MaxLoad{7, 8}}) {
    NumberTable numbers(load);
    std::vector<std::string> texts;
    // A weak hash: many texts share one, so that the keys themselves decide.
    const auto hash = [](const std::string& t) { return static_cast<std::uint32_t>(t.size() % 7); };
    const auto number = [&](const std::string& t) {
      return numbers.Number(hash(t), [&](std::uint32_t n) { return texts[n] == t; });
    };
    for (int i = 0; i < 5000; ++i) {
      const std::string t = std::to_string(i * 7919 % 3001);
      const std::uint32_t n = number(t);
      if (n == texts.size()) texts.push_back(t);
      ASSERT_EQ(texts[n], t);
    }
    EXPECT_EQ(numbers.Size(), texts.size());
    EXPECT_EQ(texts.size(), 3001u);
    for (std::uint32_t n = 0; n < texts.size(); ++n) {
      ASSERT_EQ(numbers.Find(hash(texts[n]), [&](std::uint32_t m) { return texts[m] == texts[n]; }),
                n);
    }
    EXPECT_EQ(numbers.Find(hash("x"), [&](std::uint32_t m) { return texts[m] == "x"; }),
              NumberTable::kNone);
  }
}

struct Traits {
  static constexpr std::uint64_t kFree = 0;
  static bool Free(std::uint64_t e) { return e == 0; }
  static std::uint64_t Hash(std::uint64_t e) { return e * 0x9E3779B97F4A7C15ULL; }
};

// Per maximum load: the slots a reserved table takes for n entries, and that it holds them
// without growing; a load out of bounds is taken as the half.
TEST(HashTable, AReservedTableDoesNotGrow) {
  struct Case {
    MaxLoad load;
    std::size_t n;
    std::size_t capacity;
  };
  const Case cases[] = {
      {MaxLoad::Half(), 0, 64},
      {MaxLoad::Half(), 31, 64},
      {MaxLoad::Half(), 32, 128},
      {MaxLoad::Half(), 1000, 2048},
      {MaxLoad::ThreeQuarters(), 47, 64},
      {MaxLoad::ThreeQuarters(), 48, 128},
      {MaxLoad::ThreeQuarters(), 1000, 2048},
      {MaxLoad::ThreeQuarters(), 1535, 2048},
      {MaxLoad::ThreeQuarters(), 2500000, 4194304},
      {MaxLoad{7, 8}, 1791, 2048},
      {MaxLoad{0, 2}, 1000, 2048},  // out of bounds: the half
      {MaxLoad{1, 1}, 1000, 2048},
      {MaxLoad{1, 0}, 1000, 2048},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((advfilter_cli::HashTable<std::uint64_t, Traits>::SizeFor(c.n, c.load)), c.capacity)
        << c.n;
    if (c.n > 100000) continue;
    advfilter_cli::HashTable<std::uint64_t, Traits> table({}, c.load);
    table.Reserve(c.n);
    const std::size_t capacity = table.Capacity();
    EXPECT_EQ(capacity, c.capacity) << c.n;
    for (std::uint64_t k = 1; k <= c.n; ++k) {
      const auto [entry, added] =
          table.Insert(Traits::Hash(k), [k](std::uint64_t e) { return e == k; });
      ASSERT_TRUE(added);
      *entry = k;
    }
    EXPECT_EQ(table.Capacity(), capacity) << c.n;
    for (std::uint64_t k = 1; k <= c.n; ++k) {
      ASSERT_NE(table.Find(Traits::Hash(k), [k](std::uint64_t e) { return e == k; }), nullptr);
    }
  }
}

}  // namespace
