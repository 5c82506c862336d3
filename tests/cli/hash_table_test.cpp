// The host's hash table: what is added is found again across growth, numbers are given in the
// order keys come even where their hashes meet, and a reserved table does not grow.
#include "cli/output/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using advfilter_cli::KeyValueTable;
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
  NumberTable numbers;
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

struct Traits {
  static constexpr std::uint64_t kFree = 0;
  static bool Free(std::uint64_t e) { return e == 0; }
  static std::uint64_t Hash(std::uint64_t e) { return e * 0x9E3779B97F4A7C15ULL; }
};

TEST(HashTable, AReservedTableDoesNotGrow) {
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{1000}}) {
    advfilter_cli::HashTable<std::uint64_t, Traits> table;
    table.Reserve(n);
    const std::size_t capacity = table.Capacity();
    EXPECT_GE(capacity, 2 * n);
    for (std::uint64_t k = 1; k <= n; ++k) {
      const auto [entry, added] =
          table.Insert(Traits::Hash(k), [k](std::uint64_t e) { return e == k; });
      ASSERT_TRUE(added);
      *entry = k;
    }
    EXPECT_EQ(table.Capacity(), capacity) << n;
    for (std::uint64_t k = 1; k <= n; ++k) {
      ASSERT_NE(table.Find(Traits::Hash(k), [k](std::uint64_t e) { return e == k; }), nullptr);
    }
  }
}

}  // namespace
