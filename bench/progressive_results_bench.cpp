// The result parser on a large progressive-expand answer, against a bare JSON parse of the same
// text.
//
//   progressive_results_bench --n=N [benchmark flags]
//   progressive_results_bench --answer=FILE [--root=ID] [benchmark flags]
//   progressive_results_bench --shape=NAME [--mib=M]
//   progressive_results_bench --past-4gib [--paths=P]
//
// Generates an answer of N object items and N path items (4 to 12 elements each, 8 on average,
// drawn from the object items), with every identifier known to the in-process session so that
// resolution makes no request. Measures (a) boost::json::parse of the text and (b)
// _ParseProgressiveExpandResults on it, then prints their ratio and the peak memory of one run of
// each: the highest resident size during the run, less the resident size before the answer text
// was made, so that the text counts and the session's own objects do not. Run one N per process
// for a clean peak (scripts/bench does). A simdjson DOM parse of the same text is measured too, as
// the floor of what reading the answer costs on this machine, three ways: simdjson_ms with one
// parser kept over the timed parses (the first of them allocates its buffers: the mean of those
// parses), simdjson_warm_ms with its buffers in place before the first (reading alone), and
// simdjson_fresh_ms with a parser of its own per parse (what one answer costs from nothing, as
// each result parse does). parser_per_simdjson and its two companions are the ratios.
//
// With --answer the answer is a real one read from FILE (scripts/bench-scale saves the server's),
// every "resourceid" in it made an object of the session first; --root names the filter's root.
//
// With --shape the answer is M MiB (100 by default) of one hostile form, parsed once with no
// object known anywhere; one SHAPE line gives the parser's peak memory (answer text included)
// per byte of answer, with one root known to the session and nothing else known to the server (a
// stand-in without a socket, whose copy of the request counts in the peak). NAME is one of:
// path-zeros, path-empty-texts, nested-50, path-items-zero, path-items-empty-text, nested-3,
// arrays-of-zero, path-distinct-4, objects-distinct-4.
#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "execution/progressive_results.h"
#include "platform/host/test_seams.h"

namespace {

std::string Identifier(std::uint64_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "%016llX%016llX",
                static_cast<unsigned long long>(n * 0x9E3779B97F4A7C15ULL),
                static_cast<unsigned long long>(n + 1));
  return text;
}

std::string MakeAnswer(int n) {
  std::mt19937_64 random(42);
  std::string text;
  text.reserve(static_cast<std::size_t>(n) * 440 + 64);
  text += R"({"results":[)";
  for (int i = 0; i < n; ++i) {
    const std::string id = Identifier(static_cast<std::uint64_t>(i));
    if (i > 0) text += ',';
    text += R"({"resourceid":")" + id +
            R"(","type":"VPMReference","relevance":"direct","attributes":{"physicalid":")" + id +
            R"("}})";
  }
  for (int i = 0; i < n; ++i) {
    text += R"(,{"Path":[)";
    const int length = 4 + static_cast<int>(random() % 9);
    for (int j = 0; j < length; ++j) {
      if (j > 0) text += ',';
      text += '"';
      text += Identifier(random() % static_cast<std::uint64_t>(n));
      text += '"';
    }
    text += "]}";
  }
  text += "]}";
  return text;
}

// Four printable characters that differ for every n below 90^4.
std::string Short(std::uint64_t n) {
  std::string text(4, ' ');
  for (char& c : text) {
    c = static_cast<char>('#' + n % 90);
    if (c == '\\') c = '~';
    n /= 90;
  }
  return text;
}

// `bytes` or a little more of the answer named `shape`; empty for an unknown name.
std::string MakeShape(const std::string& shape, std::size_t bytes) {
  std::string text = R"({"results":[)";
  text.reserve(bytes + 1024);
  std::uint64_t n = 0;
  auto repeat = [&](const std::string& first, const std::string& next) {
    text += first;
    while (text.size() < bytes) text += next;
  };
  if (shape == "path-zeros") {
    text += R"({"Path":[0)";
    while (text.size() < bytes) text += ",0";
    text += "]}";
  } else if (shape == "path-empty-texts") {
    text += R"({"Path":["")";
    while (text.size() < bytes) text += R"(,"")";
    text += "]}";
  } else if (shape == "nested-50") {
    const std::string item = std::string(50, '[') + std::string(50, ']');
    repeat(item, "," + item);
  } else if (shape == "path-items-zero") {
    repeat(R"({"Path":[0]})", R"(,{"Path":[0]})");
  } else if (shape == "path-items-empty-text") {
    repeat(R"({"Path":[""]})", R"(,{"Path":[""]})");
  } else if (shape == "nested-3") {
    repeat("[[[]]]", ",[[[]]]");
  } else if (shape == "arrays-of-zero") {
    repeat("[0]", ",[0]");
  } else if (shape == "path-distinct-4") {
    text += R"({"Path":[")" + Short(n++) + '"';
    while (text.size() < bytes) text += R"(,")" + Short(n++) + '"';
    text += "]}";
  } else if (shape == "objects-distinct-4") {
    text += R"({"resourceid":")" + Short(n++) + R"("})";
    while (text.size() < bytes) text += R"(,{"resourceid":")" + Short(n++) + R"("})";
  } else {
    return {};
  }
  text += "]}";
  return text;
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
  }
  return -1;
}

// Resets the peak resident size to the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The answer of paths [from, to) of the large structure, then its object items.
constexpr int kLargeObjects = 1000000;
constexpr int kLargePathLength = 40;
void LargeAnswer(std::string& text, std::uint64_t from, std::uint64_t to) {
  text.clear();
  text += R"({"results":[)";
  for (std::uint64_t p = from; p < to; ++p) {
    text += R"({"Path":[)";
    for (int j = 0; j < kLargePathLength; ++j) {
      if (j > 0) text += ',';
      text += '"';
      text += Identifier((p * 7919 + static_cast<std::uint64_t>(j) * 104729) % kLargeObjects);
      text += '"';
    }
    text += "]},";
  }
  for (int i = 0; i < kLargeObjects; ++i) {
    if (i > 0) text += ',';
    text += R"({"resourceid":")" + Identifier(static_cast<std::uint64_t>(i)) +
            R"(","type":"VPMReference"})";
  }
  text += "]}";
}

// The paths of `got` from `at` on equal those of `part`; false at the first difference.
bool SamePaths(const VakPathsArray& got, int at, const VakPathsArray& part) {
  if (got.Size() < at - 1 + part.Size()) return false;
  for (int p = 1; p <= part.Size(); ++p) {
    const VakListValVakPLMID a = got[at + p - 1];
    const VakListValVakPLMID b = part[p];
    if (!(a == b)) return false;
  }
  return true;
}

int PastFourGiB(std::uint64_t pathCount) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  for (int i = 0; i < kLargeObjects; ++i) {
    vakhost::AddSessionObject(
        VakPLMID::FromPhysicalId(Identifier(static_cast<std::uint64_t>(i)), "VPMReference", "p"));
  }
  VakListValVakUnicodeString roots;
  roots.Append(VakUnicodeString(Identifier(0)));
  const long baseline = StatusKiB("VmRSS:");
  ResetPeak();
  Clock::time_point t = Clock::now();
  std::string text;
  LargeAnswer(text, 0, pathCount);
  const double makeS = seconds(t);
  const double gib = static_cast<double>(text.size()) / (1 << 30);

  t = Clock::now();
  VakListValVakPLMID objects;
  VakPathsArray paths;
  const int rc = oru_detail::ParseProgressiveAnswer(text, roots, objects, paths);
  const double wholeS = seconds(t);

  t = Clock::now();
  oru_detail::ProgressiveAnswerParser parser(roots);
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    parser.Feed(text.data() + at, std::min(kPiece, text.size() - at));
  }
  VakListValVakPLMID fedObjects;
  VakPathsArray fedPaths;
  const int fedRc = parser.Finish(fedObjects, fedPaths);
  const double fedS = seconds(t);
  const double peakGiB = static_cast<double>(StatusKiB("VmHWM:") - baseline) / (1 << 20);
  std::string().swap(text);

  bool same = rc >= 0 && fedRc == rc && objects == fedObjects && paths == fedPaths &&
              objects.Size() == kLargeObjects && paths.Size() == static_cast<int>(pathCount);
  long long elements = 0;
  for (const VakListValVakPLMID& path : paths) elements += path.Size();
  t = Clock::now();
  constexpr std::uint64_t kParts = 8;
  std::size_t largestPart = 0;
  int at = 1;
  for (std::uint64_t k = 0; k < kParts && same; ++k) {
    const std::uint64_t from = pathCount * k / kParts;
    const std::uint64_t to = pathCount * (k + 1) / kParts;
    LargeAnswer(text, from, to);
    largestPart = std::max(largestPart, text.size());
    VakListValVakPLMID partObjects;
    VakPathsArray partPaths;
    same = oru_detail::ParseProgressiveAnswer(text, roots, partObjects, partPaths) == rc &&
           partObjects == objects && SamePaths(paths, at, partPaths);
    at += partPaths.Size();
  }
  same = same && at == paths.Size() + 1;
  std::printf(
      "PAST4GIB answer_bytes=%.0f answer_gib=%.2f paths=%d elements=%lld objects=%d rc=%d "
      "make_s=%.1f whole_s=%.1f pieces_s=%.1f peak_gib=%.2f parts=%d largest_part_mb=%.0f "
      "parts_s=%.1f same=%s\n",
      gib * (1 << 30), gib, paths.Size(), elements, objects.Size(), rc, makeS, wholeS, fedS,
      peakGiB, static_cast<int>(kParts), static_cast<double>(largestPart) / 1e6, seconds(t),
      same ? "yes" : "NO");
  return same ? 0 : 1;
}

struct Fixture {
  int n = 0;
  long baselineKiB = 0;
  VakUnicodeString answer;
  VakListValVakUnicodeString roots;
  bool fromFile = false;
  simdjson::padded_string padded;
};

Fixture g_fixture;

void RunParser() {
  VakListValVakPLMID objects;
  VakPathsArray paths;
  const int rc =
      oru_detail::ParseProgressiveExpandResults(g_fixture.answer, g_fixture.roots, objects, paths);
  const bool expected =
      g_fixture.fromFile || (objects.Size() == g_fixture.n && paths.Size() == g_fixture.n);
  if (rc < 0 || !expected) {
    std::fprintf(stderr, "unexpected result: rc %d, %d objects, %d paths\n", rc, objects.Size(),
                 paths.Size());
    std::exit(1);
  }
  benchmark::DoNotOptimize(paths);
}

void RunBoostParse() {
  boost::json::value document = boost::json::parse(g_fixture.answer.view());
  benchmark::DoNotOptimize(document);
}

void RunSimdjsonParse() {
  static simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (parser.parse(g_fixture.padded).get(document) != simdjson::SUCCESS) {
    std::fprintf(stderr, "simdjson: the answer is not JSON\n");
    std::exit(1);
  }
  benchmark::DoNotOptimize(document);
}

// A parser of its own for each parse: its buffers allocated and first touched every time, as
// the result parser's are.
void RunSimdjsonFreshParse() {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (parser.parse(g_fixture.padded).get(document) != simdjson::SUCCESS) std::exit(1);
  benchmark::DoNotOptimize(document);
}

void BM_SimdjsonParse(benchmark::State& state) {
  for (auto _ : state) RunSimdjsonParse();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g_fixture.answer.str().size()));
}

// The same parser's buffers in place before the first timed parse: reading alone.
void BM_SimdjsonWarmParse(benchmark::State& state) {
  RunSimdjsonParse();
  for (auto _ : state) RunSimdjsonParse();
}

void BM_SimdjsonFreshParse(benchmark::State& state) {
  for (auto _ : state) RunSimdjsonFreshParse();
}

void BM_BoostJsonParse(benchmark::State& state) {
  for (auto _ : state) RunBoostParse();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g_fixture.answer.str().size()));
}

void BM_ParseProgressiveExpandResults(benchmark::State& state) {
  for (auto _ : state) RunParser();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g_fixture.answer.str().size()));
}

// Keeps the mean real time of each benchmark for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const double ms = run.GetAdjustedRealTime();
      if (run.benchmark_name().find("BoostJson") != std::string::npos) {
        boostMs = ms;
      } else if (run.benchmark_name().find("SimdjsonWarm") != std::string::npos) {
        simdjsonWarmMs = ms;
      } else if (run.benchmark_name().find("SimdjsonFresh") != std::string::npos) {
        simdjsonFreshMs = ms;
      } else if (run.benchmark_name().find("Simdjson") != std::string::npos) {
        simdjsonMs = ms;
      } else {
        parserMs = ms;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double boostMs = 0;
  double parserMs = 0;
  double simdjsonMs = 0;
  double simdjsonWarmMs = 0;
  double simdjsonFreshMs = 0;
};

// Reads FILE as the answer and makes every object item of it an object of the session.
int LoadAnswerFile(const char* path, const char* root) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return -1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int n = 0;
  const std::string_view marker = R"("resourceid":")";
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    at += marker.size();
    const std::size_t end = text.find('"', at);
    if (end == std::string::npos) break;
    vakhost::AddSessionObject(VakPLMID::FromPhysicalId(text.substr(at, end - at), "Part", "p"));
    ++n;
  }
  g_fixture.n = n;
  g_fixture.fromFile = true;
  if (root && *root) g_fixture.roots.Append(VakUnicodeString(root));
  // The text counts in the peaks, as the generated one does: it is resident already.
  g_fixture.baselineKiB = StatusKiB("VmRSS:") - static_cast<long>(text.size() / 1024);
  g_fixture.answer = VakUnicodeString(std::move(text));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int n = 100000;
  const char* answerFile = nullptr;
  const char* shape = nullptr;
  bool past4GiB = false;
  std::uint64_t largePaths = 3300000;
  std::size_t mib = 100;
  const char* root = nullptr;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--n=", 4) == 0) {
      n = std::atoi(argv[i] + 4);
    } else if (std::strncmp(argv[i], "--answer=", 9) == 0) {
      answerFile = argv[i] + 9;
    } else if (std::strcmp(argv[i], "--past-4gib") == 0) {
      past4GiB = true;
    } else if (std::strncmp(argv[i], "--paths=", 8) == 0) {
      largePaths = std::strtoull(argv[i] + 8, nullptr, 10);
    } else if (std::strncmp(argv[i], "--shape=", 8) == 0) {
      shape = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--mib=", 6) == 0) {
      mib = static_cast<std::size_t>(std::atol(argv[i] + 6));
    } else if (std::strncmp(argv[i], "--root=", 7) == 0) {
      root = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  if (past4GiB) return PastFourGiB(largePaths);
  if (shape) {
    // One root, known to the session, as the module gives one.
    vakhost::AddSessionObject(VakPLMID::FromPhysicalId("ROOT1", "VPMReference", "root"));
    g_fixture.roots.Append(VakUnicodeString("ROOT1"));
    // A server that knows nothing else, without a socket.
    vakhost::SetSessionArgument("Url", "http://stand-in");
    vakhost::SetHttpStandIn([](const vakhost::StandInRequest&, vakhost::StandInReply& reply) {
      reply.body = R"({"objects":[]})";
      return 0;
    });
    g_fixture.baselineKiB = StatusKiB("VmRSS:");
    std::string text = MakeShape(shape, mib << 20);
    if (text.empty()) {
      std::fprintf(stderr, "unknown shape %s\n", shape);
      return 2;
    }
    const double answerMiB = static_cast<double>(text.size()) / (1 << 20);
    g_fixture.answer = VakUnicodeString(std::move(text));
    ResetPeak();
    VakListValVakPLMID objects;
    VakPathsArray paths;
    const int rc = oru_detail::ParseProgressiveExpandResults(g_fixture.answer, g_fixture.roots,
                                                             objects, paths);
    const double peakMiB = static_cast<double>(StatusKiB("VmHWM:") - g_fixture.baselineKiB) / 1024;
    long long elements = 0;
    for (const VakListValVakPLMID& path : paths) elements += path.Size();
    std::printf(
        "SHAPE %s answer_mib=%.1f rc=%d objects=%d paths=%d elements=%lld peak_mib=%.1f "
        "peak_per_answer=%.2f\n",
        shape, answerMiB, rc, objects.Size(), paths.Size(), elements, peakMiB, peakMiB / answerMiB);
    return 0;
  }

  if (answerFile) {
    if (LoadAnswerFile(answerFile, root) < 0) return 1;
    n = g_fixture.n;
  } else {
    // The resolver: every identifier is an object of the session.
    g_fixture.n = n;
    for (int i = 0; i < n; ++i) {
      vakhost::AddSessionObject(VakPLMID::FromPhysicalId(Identifier(static_cast<std::uint64_t>(i)),
                                                         "VPMReference", "part"));
    }
    g_fixture.roots.Append(VakUnicodeString(Identifier(0)));
    g_fixture.baselineKiB = StatusKiB("VmRSS:");
    g_fixture.answer = VakUnicodeString(MakeAnswer(n));
  }
  const double answerMiB = static_cast<double>(g_fixture.answer.str().size()) / (1 << 20);

  ResetPeak();
  RunParser();
  const double parserPeakMiB =
      static_cast<double>(StatusKiB("VmHWM:") - g_fixture.baselineKiB) / 1024;
  ResetPeak();
  RunBoostParse();
  const double boostPeakMiB =
      static_cast<double>(StatusKiB("VmHWM:") - g_fixture.baselineKiB) / 1024;

  const std::size_t bytes = g_fixture.answer.str().size();
  const int iterations = n >= 1000000 || bytes >= (std::size_t{100} << 20) ? 3
                         : n >= 100000 || bytes >= (std::size_t{10} << 20) ? 10
                                                                           : 50;
  g_fixture.padded = simdjson::padded_string(g_fixture.answer.view());
  benchmark::RegisterBenchmark("BM_SimdjsonParse", BM_SimdjsonParse)
      ->Arg(n)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_SimdjsonWarmParse", BM_SimdjsonWarmParse)
      ->Arg(n)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_SimdjsonFreshParse", BM_SimdjsonFreshParse)
      ->Arg(n)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_BoostJsonParse", BM_BoostJsonParse)
      ->Arg(n)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ParseProgressiveExpandResults", BM_ParseProgressiveExpandResults)
      ->Arg(n)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto per = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "\nSUMMARY n=%d answer_mib=%.1f simdjson_ms=%.1f simdjson_warm_ms=%.1f "
      "simdjson_fresh_ms=%.1f boost_ms=%.1f parser_ms=%.1f ratio=%.2f parser_per_simdjson=%.2f "
      "parser_per_simdjson_warm=%.2f parser_per_simdjson_fresh=%.2f parser_peak_mib=%.1f "
      "parser_peak_per_answer=%.2f boost_peak_mib=%.1f\n",
      n, answerMiB, reporter.simdjsonMs, reporter.simdjsonWarmMs, reporter.simdjsonFreshMs,
      reporter.boostMs, reporter.parserMs, per(reporter.parserMs, reporter.boostMs),
      per(reporter.parserMs, reporter.simdjsonMs), per(reporter.parserMs, reporter.simdjsonWarmMs),
      per(reporter.parserMs, reporter.simdjsonFreshMs), parserPeakMiB, parserPeakMiB / answerMiB,
      boostPeakMiB);
  return 0;
}
