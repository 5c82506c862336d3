// Several threads reading one parsed answer at once, as a host that runs filters on many threads
// does: each thread walks every item of the same parsed array, reads members through the typed
// reads and, with the argument 1, takes each item's tree (Native()), the way a host hands an
// item to its own code. The figure is items read per second, all threads together.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "platform/data/json.h"

namespace {

constexpr int kItems = 20000;

// An answer shaped like an expand answer: one array of flat items.
const VakOmxJsonObject& Answer() {
  static const VakOmxJsonObject answer = [] {
    std::string text = R"({"results":[)";
    for (int i = 0; i < kItems; ++i) {
      if (i > 0) text += ',';
      text += R"({"resourceid":")" + std::to_string(1000000 + i) +
              R"(","type":"VPMReference","level":)" + std::to_string(i % 7) +
              R"(,"name":"Object )" + std::to_string(i) + R"(","relateds":[")" + std::to_string(i) +
              R"("]})";
    }
    text += "]}";
    VakOmxJsonObject parsed;
    parsed.LoadFromString(VakOmxUTF8String(VakUnicodeString(std::move(text))));
    return parsed;
  }();
  return answer;
}

void ReadOneAnswer(benchmark::State& state) {
  const VakOmxJsonObject& answer = Answer();
  const VakOmxKeyString results("results");
  const VakOmxKeyString resourceid("resourceid");
  const VakOmxKeyString level("level");
  const VakOmxKeyString type("type");
  const bool trees = state.range(0) != 0;
  std::size_t read = 0;
  for (auto _ : state) {
    VakOmxJsonArray items;
    answer.GetJsonArray(results, items);
    VakOmxJsonObject item;
    std::string_view id;
    const int n = items.Length();
    for (int i = 1; i <= n; ++i) {
      items.GetJsonObject(i, item);
      item.GetStringView(resourceid, id);
      benchmark::DoNotOptimize(id);
      benchmark::DoNotOptimize(item.OptInteger(level, 0));
      benchmark::DoNotOptimize(item.Has(type));
      if (trees) benchmark::DoNotOptimize(item.Native().size());
    }
    read += static_cast<std::size_t>(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(read));
}

BENCHMARK(ReadOneAnswer)
    ->ArgName("trees")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(8)
    ->Threads(32)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
