#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/data/plmid.h"

namespace {

// Packed handles copied and dropped on several threads at once, the last of them anywhere: the
// block and the records are released once, after every use (the sanitizer builds check it).
TEST(VakPLMIDThreads, PackedHandlesSharedAcrossThreads) {
  for (int round = 0; round < 20; ++round) {
    std::vector<VakPLMID> ids;
    for (int i = 0; i < 200; ++i) {
      ids.push_back(VakPLMID::FromPhysicalId("P" + std::to_string(i), "T", "N"));
    }
    vak_detail::PackHandles(ids.data(), ids.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([copies = ids] {
        std::vector<VakPLMID> more(copies.begin(), copies.end());
        for (const VakPLMID& id : more) EXPECT_EQ(id.Name(), "N");
      });
    }
    ids.clear();  // the threads may now hold the last handles
    for (std::thread& thread : threads) thread.join();
  }
}

}  // namespace
