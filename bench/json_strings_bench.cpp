// The CLI's JSON writer on the texts of a result document: identifiers, names, longer
// descriptions, accented text, and text with escapes, written to a text in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/output/json_writer.h"

namespace {

std::vector<std::string> Texts(int kind) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032X", static_cast<unsigned>(i) * 2654435761u);
    switch (kind) {
      case 0:
        texts.emplace_back(id);
        break;
      case 1:
        texts.push_back("Object " + std::to_string(i));
        break;
      case 2:
        texts.push_back("Bracket assembly for the left wing, revision " + std::to_string(i) +
                        ", released for production with the drawings of the previous one");
        break;
      case 3:
        texts.push_back("Bo\xc3\xaetier de r\xc3\xa9glage \xe2\x80\x94 s\xc3\xa9rie " +
                        std::to_string(i));
        break;
      default:
        texts.push_back("Line one \"quoted\"\nline two\\" + std::to_string(i));
        break;
    }
  }
  return texts;
}

void Strings(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  std::string out;
  for (auto _ : state) {
    out.clear();
    advfilter_cli::OutputSink sink(out);
    advfilter_cli::JsonWriter writer(sink, false);
    writer.BeginArray();
    for (const std::string& t : texts) writer.String(t);
    writer.EndArray();
    benchmark::DoNotOptimize(sink.Flush());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// 0 identifiers, 1 short names, 2 long ASCII texts, 3 accented texts, 4 texts with escapes.
BENCHMARK(Strings)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
