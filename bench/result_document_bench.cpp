// The CLI's result document for a large paths result: streamed through the output sink, against
// the same document built in memory and indented by PrettyJson (the way the host wrote it
// before). Both write to /dev/null.
//
//   result_document_bench --answer=FILE --root=ID [--runs=N] [--format=F]
// reads a real progressive-expand answer instead (scripts/bench-scale keeps the server's), with
// each of its object items known to the session under its type and label, and writes its paths
// in every format (or F alone) to /dev/null: one HOST line per format, the best of N runs (3 by
// default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/output/formats.h"
#include "cli/output/result_document.h"
#include "cli/pretty_json.h"
#include "execution/progressive_results.h"
#include "platform/host/host.h"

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

// The text of member `name` in the item that begins at `at` (up to `end`), "" when absent.
std::string_view Member(std::string_view text, std::size_t at, std::size_t end,
                        std::string_view name) {
  const std::size_t found = text.substr(0, end).find(name, at);
  if (found == std::string_view::npos) return {};
  const std::size_t from = found + name.size();
  const std::size_t to = text.find('"', from);
  return to == std::string_view::npos ? std::string_view() : text.substr(from, to - from);
}

int WriteRealAnswer(const char* file, const char* root, int runs, const std::string& only) {
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file);
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string_view all(text);
  const std::string_view marker = R"({"resourceid":")";
  for (std::size_t at = all.find(marker); at != std::string_view::npos;) {
    const std::size_t next = all.find(marker, at + 1);
    const std::size_t end = next == std::string_view::npos ? all.size() : next;
    const std::size_t idEnd = all.find('"', at + marker.size());
    vakhost::AddSessionObject(VakPLMID::FromPhysicalId(
        all.substr(at + marker.size(), idEnd - at - marker.size()),
        Member(all, at, end, R"("kz4m:type":")"), Member(all, at, end, R"("kz4m:label":")")));
    at = next;
  }
  VakListValVakUnicodeString roots;
  roots.Append(VakUnicodeString(root));
  VakListValVakPLMID objects;
  VakPathsArray paths;
  const int rc = oru_detail::ParseProgressiveAnswer(all, roots, objects, paths);
  text = std::string();
  if (rc < 0) {
    std::fprintf(stderr, "the answer is not usable: %d\n", rc);
    return 1;
  }
  VakListValVakPLMID rootIds;
  rootIds.Append(VakPLMID::FromPhysicalId(root));
  const int fd = ::open("/dev/null", O_WRONLY);
  for (const char* format : {"count", "json", "compact", "jsonl", "csv", "tree"}) {
    if (!only.empty() && only != format) continue;
    double best = 0;
    for (int r = 0; r < runs; ++r) {
      advfilter_cli::ResultDocument doc(0);
      doc.PutIdentifiers("roots", rootIds);
      doc.PutPaths("paths", paths);
      doc.Put("errors", boost::json::array());
      const auto start = std::chrono::steady_clock::now();
      advfilter_cli::OutputSink sink(fd);
      advfilter_cli::WriteInFormat(doc, format, sink);
      sink.Flush();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (r == 0 || ms < best) best = ms;
    }
    std::printf("HOST format=%s paths=%d best_ms=%.1f\n", format, paths.Size(), best);
  }
  ::close(fd);
  return 0;
}

// `paths` paths of seven elements drawn at random from `objects` distinct objects, written as
// json to /dev/null: the identifiers' records read in no order, as at the largest sizes.
int WriteScattered(std::size_t objects, std::size_t count, int runs) {
  std::vector<VakPLMID> pool;
  pool.reserve(objects);
  for (std::size_t i = 0; i < objects; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032zX", i * 2654435761u);
    pool.push_back(VakPLMID::FromPhysicalId(id, i % 2 ? "VPMInstance" : "VPMReference",
                                            "Object " + std::to_string(i)));
  }
  std::uint64_t state = 88172645463325252ULL;
  VakPathsArray paths;
  for (std::size_t p = 0; p < count; ++p) {
    VakListValVakPLMID path;
    for (int level = 0; level < 7; ++level) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      path.Append(pool[state % objects]);
    }
    paths.Append(path);
  }
  const int fd = ::open("/dev/null", O_WRONLY);
  double best = 0;
  for (int r = 0; r < runs; ++r) {
    advfilter_cli::ResultDocument doc(0);
    doc.PutPaths("paths", paths);
    const auto start = std::chrono::steady_clock::now();
    advfilter_cli::OutputSink sink(fd);
    advfilter_cli::WriteInFormat(doc, "json", sink);
    sink.Flush();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (r == 0 || ms < best) best = ms;
  }
  ::close(fd);
  std::printf("SCATTERED objects=%zu paths=%zu best_ms=%.1f\n", objects, count, best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* answer = nullptr;
  const char* root = "";
  int runs = 3;
  std::string only;
  std::size_t scattered = 0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--answer=", 9) == 0) {
      answer = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--root=", 7) == 0) {
      root = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::atoi(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--scattered=", 12) == 0) {
      scattered = std::strtoul(argv[i] + 12, nullptr, 10);
    } else if (std::strncmp(argv[i], "--format=", 9) == 0) {
      only = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (answer) return WriteRealAnswer(answer, root, runs < 1 ? 1 : runs, only);
  if (scattered > 0) return WriteScattered(scattered, scattered / 2, runs < 1 ? 1 : runs);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
