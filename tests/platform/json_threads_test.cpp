// One parsed answer read by several threads at once, without a lock of the reader's: every
// thread sees what one thread alone sees (the thread sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/json.h"

namespace {

constexpr int kThreads = 8;
constexpr int kItems = 300;

std::string AnswerText() {
  std::string text = R"({"partial":false,"results":[)";
  for (int i = 0; i < kItems; ++i) {
    if (i > 0) text += ',';
    text += R"({"resourceid":"R)" + std::to_string(i) + R"(","level":)" + std::to_string(i % 5) +
            R"(,"relateds":["A)" + std::to_string(i) + R"(",{"n":)" + std::to_string(i) + "}]}";
  }
  return text + "]}";
}

// Threads that read one const parsed object: the typed reads, the items read one after the other
// into one value, and the trees of Native(), which the first callers of the same value race to
// build. Each thread also changes a copy of its own, which leaves the shared one as it was.
TEST(VakOmxJsonThreads, OneParsedAnswerReadByManyThreads) {
  const std::string text = AnswerText();
  const boost::json::value expected = boost::json::parse(text);
  const boost::json::array& expectedItems = expected.at("results").as_array();
  VakOmxJsonObject answer;
  ASSERT_GE(answer.LoadFromString(VakOmxUTF8String(VakUnicodeString(text))), 0);
  const VakOmxJsonObject& shared = answer;
  VakOmxJsonArray sharedItems;
  ASSERT_GE(shared.GetJsonArray("results", sharedItems), 0);

  std::vector<const boost::json::object*> trees(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      trees[static_cast<std::size_t>(t)] = &shared.Native();
      int& wrong = mismatches[static_cast<std::size_t>(t)];
      VakOmxJsonArray items;
      if (shared.GetJsonArray("results", items) < 0) ++wrong;
      VakOmxJsonObject item;
      VakOmxJsonArray relateds;
      VakOmxJsonObject inner;
      VakUnicodeString id;
      for (int i = 1; i <= items.Length(); ++i) {
        const boost::json::object& want =
            expectedItems[static_cast<std::size_t>(i - 1)].as_object();
        if (items.GetJsonObject(i, item) < 0 || item.GetString("resourceid", id) < 0) ++wrong;
        if (id.str() != want.at("resourceid").as_string()) ++wrong;
        if (item.OptInteger("level", -1) != want.at("level").as_int64()) ++wrong;
        if (item.GetJsonArray("relateds", relateds) < 0 || relateds.GetJsonObject(2, inner) < 0 ||
            inner.OptInteger("n", -1) != i - 1) {
          ++wrong;
        }
        if (boost::json::value(item.Native()) != boost::json::value(want)) ++wrong;
        // The array all threads share, read element by element.
        VakOmxJsonObject same;
        if (sharedItems.GetJsonObject(i, same) < 0 || !same.Has("relateds")) ++wrong;
      }
      VakOmxJsonObject mine = shared;
      mine.PutString("partial", VakUnicodeString("thread " + std::to_string(t)));
      if (mine.OptString("partial").str() != "thread " + std::to_string(t)) ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
    EXPECT_EQ(trees[static_cast<std::size_t>(t)], trees[0]) << "one tree for the shared value";
  }
  EXPECT_EQ(boost::json::value(shared.Native()), expected);
  EXPECT_FALSE(shared.Has("zz"));
  EXPECT_EQ(shared.ToString().str(), boost::json::serialize(expected));
}

}  // namespace
