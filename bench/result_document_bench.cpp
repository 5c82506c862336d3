// The CLI's result document for a large paths result: streamed through the output sink, against
// the same document built in memory and indented by PrettyJson (the way the host wrote it
// before). Both write to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/output/formats.h"
#include "cli/output/result_document.h"
#include "cli/pretty_json.h"

namespace {

// `paths` paths of six elements each, through a pool of `paths` distinct objects.
struct PathsResult {
  explicit PathsResult(std::size_t count) {
    std::vector<VakPLMID> pool;
    pool.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      char id[33];
      std::snprintf(id, sizeof id, "%032zX", i * 2654435761u);
      pool.push_back(
          VakPLMID::FromPhysicalId(id, i % 7 ? "Part" : "Assembly", "Object " + std::to_string(i)));
    }
    roots.Append(pool[0]);
    for (std::size_t p = 0; p < count; ++p) {
      VakListValVakPLMID path;
      path.Append(pool[0]);
      for (std::size_t level = 1; level < 6; ++level) path.Append(pool[(p + level) % count]);
      paths.Append(path);
    }
  }
  VakListValVakPLMID roots;
  VakPathsArray paths;
};

advfilter_cli::ResultDocument Document(const PathsResult& r) {
  advfilter_cli::ResultDocument doc(0);
  doc.PutIdentifiers("roots", r.roots);
  doc.PutPaths("paths", r.paths);
  doc.Put("errors", boost::json::array());
  return doc;
}

void Streamed(benchmark::State& state) {
  const PathsResult result(static_cast<std::size_t>(state.range(0)));
  const int fd = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    const advfilter_cli::ResultDocument doc = Document(result);
    advfilter_cli::OutputSink sink(fd);
    advfilter_cli::WriteInFormat(doc, "json", sink);
    benchmark::DoNotOptimize(sink.Flush());
  }
  ::close(fd);
}

void InMemory(benchmark::State& state) {
  const PathsResult result(static_cast<std::size_t>(state.range(0)));
  std::FILE* out = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    const std::string text = advfilter_cli::PrettyJson(Document(result).Json()) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
  }
  std::fclose(out);
}

BENCHMARK(Streamed)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(InMemory)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
