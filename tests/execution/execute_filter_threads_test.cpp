// Several threads executing filters at once get what one thread alone gets.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/fixture_server.h"

namespace {

// Flattens return code, roots and paths into one text, so a single comparison covers them all,
// order included. Code 0 with root R and the path R, A gives "0:R,[R,A,]".
std::string Describe(int rc, const VakListValVakPLMID& roots, const VakPathsArray& paths) {
  std::string out = std::to_string(rc) + ":";
  for (const auto& r : roots) out += std::string(r.PhysicalId()) + ",";
  for (const auto& p : paths) {
    out += "[";
    for (const auto& e : p) out += std::string(e.PhysicalId()) + ",";
    out += "]";
  }
  return out;
}

TEST(ExecuteFilterThreads, SameResultAsOneThread) {
  advfilter_test::FixtureServer server;
  fixtures::ServeFilterServices(server);
  vakhost::SetSessionArgument("Url", server.Url());
  VakOmxJsonObject spec;
  spec.LoadFromString(VakOmxUTF8String(fixtures::ok_vdrp_spec));

  // Roots and paths are new on each call; only spec is shared, by reference, so it must outlive
  // the threads.
  auto run = [&spec] {
    VakListValVakPLMID roots;
    VakPathsArray paths;
    const int rc =
        OruNextGenFilterServices::ExecuteFilter(spec, roots, paths, nullptr, VakOmxJsonObject());
    return Describe(rc, roots, paths);
  };
  const std::string alone = run();
  // Sized before any thread starts: each thread writes its own element and nothing reallocates, so
  // no lock is needed.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // t is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) results[t] = run();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, alone);
}

}  // namespace
