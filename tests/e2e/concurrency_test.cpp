// Many threads at once, from a cold start, through every public operation of the module
// against advfilter serve in a child process: each result is the one that one thread alone gets.
//
// The threads start together on a latch before any operation has run in the process, so that
// the module's first-call initialisations race. ADVFILTER_CONCURRENCY_THREADS and
// ADVFILTER_CONCURRENCY_OPS (operations per thread) scale the run; 32 and 100 by default.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/session/roots_bag.h"
#include "server/sample.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/server/temp_folder.h"
#include "tests/support/child_process.h"

namespace advfilter_test {
namespace {

namespace sample = refserver::sample;
using S = OruNextGenFilterServices;

int FromEnvironment(const char* name, int byDefault) {
  const char* value = std::getenv(name);
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : byDefault;
}

std::string Text(const VakPLMID& id) {
  return std::string(id.PhysicalId()) + "|" + std::string(id.Type()) + "|" + std::string(id.Name());
}

std::string Text(const VakListValVakPLMID& ids) {
  std::string out = "[";
  for (const VakPLMID& id : ids) out += Text(id) + ",";
  return out + "]";
}

std::string Text(const VakPathsArray& paths) {
  std::string out = "{";
  for (const VakListValVakPLMID& path : paths) out += Text(path);
  return out + "}";
}

std::string Text(const VakOmbLifeCycleRootsBag& bag) {
  std::string out = "<";
  for (const VakPLMID& id : bag) out += Text(id) + ",";
  return out + ">";
}

std::string Text(const VakIAdpErrorMonitor& monitor) {
  std::string out = "errors:";
  for (const VakAdpError& e : monitor.Errors()) out += e.key + "/" + e.parameter.str() + ";";
  return out;
}

VakOmxJsonObject Parsed(const std::string& text) {
  VakOmxJsonObject o;
  o.LoadFromString(VakOmxUTF8String(text.c_str()));
  return o;
}

// One public operation, described by its result code and outputs. `who` makes the probes'
// step names unique to the caller.
struct Operation {
  const char* name;
  std::function<std::string(const std::string& who)> run;
};

std::vector<Operation> Operations() {
  const VakPLMID parts = VakPLMID::FromPhysicalId(sample::AllPartsFilterId());
  const VakPLMID electrical = VakPLMID::FromPhysicalId(sample::ElectricalFilterId());
  const VakPLMID layout = VakPLMID::FromPhysicalId(sample::DriveLayoutFilterId());
  const VakPLMID root = VakPLMID::FromPhysicalId(sample::RootId());
  const VakOmxJsonObject spec = Parsed(R"({"filter":{"id":")" + sample::ElectricalFilterId() +
                                       R"("},"referencedObject":{"identifier":")" +
                                       sample::RootId() + R"(","type":"VPMReference"}})");
  const VakOmxJsonObject none;
  const VakOmxJsonObject external = Parsed(R"({"usage":"external"})");
  const VakOmxJsonObject graph =
      Parsed(R"({"graph":{"descending_condition_object":{"uql":"NOT type:PLMPort"}}})");

  auto execute = [](auto&& call) {
    VakListValVakPLMID roots;
    VakListValVakPLMID objects;
    VakIAdpErrorMonitor monitor;
    const int rc = call(roots, objects, monitor);
    return std::to_string(rc) + Text(roots) + Text(objects) + Text(monitor);
  };
  auto executePaths = [](auto&& call) {
    VakListValVakPLMID roots;
    VakPathsArray paths;
    VakIAdpErrorMonitor monitor;
    const int rc = call(roots, paths, monitor);
    return std::to_string(rc) + Text(roots) + Text(paths) + Text(monitor);
  };
  auto open = [](auto&& call) {
    VakListValVakPLMID roots;
    VakOmbLifeCycleRootsBag opened;
    VakIAdpErrorMonitor monitor;
    const int rc = call(roots, opened, monitor);
    return std::to_string(rc) + Text(roots) + Text(opened) + Text(monitor);
  };

  return {
      {"ExecuteFilter(spec, objects)",
       [=](const std::string&) {
         return execute([&](auto& roots, auto& objects, auto& monitor) {
           return S::ExecuteFilter(spec, roots, objects, &monitor, graph);
         });
       }},
      {"ExecuteFilter(spec, paths)",
       [=](const std::string&) {
         return executePaths([&](auto& roots, auto& paths, auto& monitor) {
           return S::ExecuteFilter(spec, roots, paths, &monitor, none);
         });
       }},
      {"ExecuteFilter(id, objects)",
       [=](const std::string&) {
         return execute([&](auto& roots, auto& objects, auto& monitor) {
           return S::ExecuteFilter(parts, roots, objects, &monitor, none);
         });
       }},
      {"ExecuteFilter(id, paths)",
       [=](const std::string&) {
         return executePaths([&](auto& roots, auto& paths, auto& monitor) {
           return S::ExecuteFilter(electrical, roots, paths, &monitor, external);
         });
       }},
      {"ExecuteFilter(id, root, objects)",
       [=](const std::string&) {
         VakPLMID first;
         VakListValVakPLMID objects;
         const int rc = S::ExecuteFilter(parts, first, objects, nullptr, graph);
         return std::to_string(rc) + Text(first) + Text(objects);
       }},
      {"ExecuteFilter(id, root, paths)",
       [=](const std::string&) {
         VakPLMID first;
         VakPathsArray paths;
         const int rc = S::ExecuteFilter(electrical, first, paths, nullptr, none);
         return std::to_string(rc) + Text(first) + Text(paths);
       }},
      {"ExecuteVDRPFilter(objects)",
       [=](const std::string&) {
         return execute([&](auto& roots, auto& objects, auto& monitor) {
           return S::ExecuteVDRPFilter(layout, roots, objects, &monitor, none);
         });
       }},
      {"ExecuteVDRPFilter(paths)",
       [=](const std::string&) {
         return executePaths([&](auto& roots, auto& paths, auto& monitor) {
           return S::ExecuteVDRPFilter(layout, roots, paths, &monitor, graph);
         });
       }},
      {"OpenFilter(spec)",
       [=](const std::string&) {
         return open([&](auto& roots, auto& opened, auto& monitor) {
           return S::OpenFilter(spec, roots, opened, &monitor, none);
         });
       }},
      {"OpenFilter(id, root)",
       [=](const std::string&) {
         VakPLMID first;
         VakOmbLifeCycleRootsBag opened;
         VakIAdpErrorMonitor monitor;
         const int rc = S::OpenFilter(parts, first, opened, &monitor, none);
         return std::to_string(rc) + Text(first) + Text(opened) + Text(monitor);
       }},
      {"OpenFilter(id, roots)",
       [=](const std::string&) {
         return open([&](auto& roots, auto& opened, auto& monitor) {
           return S::OpenFilter(electrical, roots, opened, &monitor, graph);
         });
       }},
      {"OpenVDRPFilter",
       [=](const std::string&) {
         return open([&](auto& roots, auto& opened, auto& monitor) {
           return S::OpenVDRPFilter(layout, roots, opened, &monitor, none);
         });
       }},
      {"RetrieveFiltersForRoot",
       [=](const std::string&) {
         VakListValVakPLMID filters;
         VakIAdpErrorMonitor monitor;
         const int rc = S::RetrieveFiltersForRoot(root, filters, &monitor);
         return std::to_string(rc) + Text(filters) + Text(monitor);
       }},
      {"GetFilterInfos(roots, infos)",
       [=](const std::string&) {
         VakListValVakPLMID roots;
         VakOmxJsonObject infos;
         VakIAdpErrorMonitor monitor;
         const int rc = S::GetFilterInfos(layout, roots, infos, &monitor, none);
         return std::to_string(rc) + Text(roots) + infos.ToString().str() + Text(monitor);
       }},
      {"GetFilterInfos(root, title, description)",
       [=](const std::string&) {
         VakPLMID first;
         VakUnicodeString title, description;
         const int rc = S::GetFilterInfos(parts, first, title, description, nullptr, none);
         return std::to_string(rc) + Text(first) + title.str() + "|" + description.str();
       }},
      {"GetFilterInfos(roots, title, description)",
       [=](const std::string&) {
         VakListValVakPLMID roots;
         VakUnicodeString title, description;
         VakIAdpErrorMonitor monitor;
         const int rc = S::GetFilterInfos(electrical, roots, title, description, &monitor, none);
         return std::to_string(rc) + Text(roots) + title.str() + "|" + description.str() +
                Text(monitor);
       }},
      {"GetFilterSearchPreCondition",
       [=](const std::string&) {
         VakString single, vdrp;
         const int a = S::GetFilterSearchPreCondition(parts, single, 0);
         const int b = S::GetFilterSearchPreCondition(layout, vdrp, 1);
         return std::to_string(a) + single.str() + std::to_string(b) + vdrp.str();
       }},
      {"probes",
       [](const std::string& who) {
         OruAdvFilterProbesServices::AddUsageProbe("AdvFilter", "Concurrency", who, "usage", "", 7);
         OruAdvFilterProbesServices::StartPerfoProbe("AdvFilter", "Concurrency", who, "step", "",
                                                     who);
         OruAdvFilterProbesServices::EndPerfoProbe(who);
         OruAdvFilterProbesServices::EndPerfoProbe(who);  // ended already: nothing happens
         return std::string("done");
       }},
  };
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string portFile = folder_.File("port");
    server_ = std::make_unique<StartedChild>(
        std::vector<std::string>{AdvfilterPath(), "serve", "--db", folder_.File("sample.sqlite"),
                                 "--port", "0", "--port-file", portFile, "--quiet"},
        folder_.File("serve.log"));
    port_ = WaitForNumberInFile(portFile, 60000);
    ASSERT_GT(port_, 0) << "advfilter serve did not start: " << ServerLog();
  }
  void TearDown() override {
    // The server served every request and stopped cleanly (under the sanitizers: found nothing).
    EXPECT_EQ(server_->Stop(), 0) << ServerLog();
  }

  std::string ServerLog() const {
    std::ifstream in(folder_.File("serve.log"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempFolder folder_;
  std::unique_ptr<StartedChild> server_;
  int port_ = 0;
};

TEST_F(ConcurrencyTest, ThreadsStartingColdGetWhatOneThreadGets) {
  const int threads = FromEnvironment("ADVFILTER_CONCURRENCY_THREADS", 32);
  const int perThread = FromEnvironment("ADVFILTER_CONCURRENCY_OPS", 100);
  vakhost::SetSessionArgument("Url", "http://127.0.0.1:" + std::to_string(port_));
  const std::vector<Operation> operations = Operations();
  const std::size_t kinds = operations.size();
  // Operation i of thread t; every thread runs every kind, in an order of its own.
  auto kindOf = [kinds](int t, int i) {
    return (static_cast<std::size_t>(t) * 5 + static_cast<std::size_t>(i)) % kinds;
  };
  auto who = [](int t, int i) { return "t" + std::to_string(t) + "-" + std::to_string(i); };

  std::vector<std::vector<std::string>> results(static_cast<std::size_t>(threads));
  std::latch start(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      auto& mine = results[static_cast<std::size_t>(t)];
      mine.reserve(static_cast<std::size_t>(perThread));
      start.arrive_and_wait();
      for (int i = 0; i < perThread; ++i) mine.push_back(operations[kindOf(t, i)].run(who(t, i)));
    });
  }
  start.arrive_and_wait();
  const auto began = std::chrono::steady_clock::now();
  for (auto& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t eventsTogether = vakhost::RecordedUsageEvents().size();

  // The same operations on this thread alone, one of each kind.
  std::vector<std::string> alone;
  const auto aloneBegan = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < kinds; ++k) alone.push_back(operations[k].run("alone"));
  const double aloneSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - aloneBegan).count();
  const std::size_t eventsPerProbeCall = vakhost::RecordedUsageEvents().size() - eventsTogether;

  int probeCalls = 0;
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < perThread; ++i) {
      const std::size_t k = kindOf(t, i);
      if (std::string(operations[k].name) == "probes") ++probeCalls;
      EXPECT_EQ(results[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], alone[k])
          << operations[k].name << ", thread " << t << ", operation " << i;
    }
  }
  // Every probe call recorded its events, and every step that was started was ended.
  EXPECT_EQ(eventsTogether, eventsPerProbeCall * static_cast<std::size_t>(probeCalls));
  EXPECT_EQ(OruAdvFilterProbesServices::_MapForStepHandle.Size(), 0);
  for (std::size_t k = 0; k < kinds; ++k) {
    EXPECT_EQ(alone[k].rfind('-', 0), std::string::npos) << operations[k].name << ": " << alone[k];
  }

  const int total = threads * perThread;
  std::printf("%d threads x %d operations: %d in %.2f s, %.0f operations/s (one thread: %.0f/s)\n",
              threads, perThread, total, seconds, total / seconds,
              static_cast<double>(kinds) / aloneSeconds);
}

}  // namespace
}  // namespace advfilter_test
