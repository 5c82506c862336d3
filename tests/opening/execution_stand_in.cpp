// TEST DOUBLE of the filter execution; see execution_stand_in.h.
#include "tests/opening/execution_stand_in.h"

#include <mutex>

#include "context/diagnostics.h"
#include "execution/execution_seam.h"
#include "platform/data/paths.h"
#include "platform/session/timers.h"

namespace advfilter_test {
namespace {

std::mutex g_mutex;
ExecutionScript g_script;
ExecutionCalls g_calls;

// Like the real driver: reads the debug level first, appends the roots, fills the objects,
// reports a failure, and shows its timing block at level 1.
int Driver(const VakOmxJsonObject& spec, int withPaths, VakListValVakPLMID& roots,
           VakListValVakPLMID& objects, VakPathsArray& /*paths*/, VakIAdpErrorMonitor* monitor,
           const VakOmxJsonObject& options) {
  oru_detail::InitDebug();
  const unsigned int timer = VakResetTimes(kVakAllTimes);
  advfilter_test::ExecutionScript script;
  {
    std::lock_guard lock(g_mutex);
    ++g_calls.driver;
    g_calls.lastSpec = spec;
    g_calls.lastOptions = options;
    g_calls.lastWithPaths = withPaths;
    g_calls.rootsAtEntry = roots.Size();
    script = g_script;
  }
  objects.RemoveAll(1);
  if (script.rc >= 0) {
    for (const VakPLMID& id : script.roots) roots.Append(id);
    for (const VakPLMID& id : script.objects) objects.Append(id);
  } else {
    oru_detail::FailureReport("ExecuteFilter", "Scripted failure", 1, "ExecuteFilterFailed",
                              monitor);
  }
  if (oru_detail::DebugAtLeast(1)) {
    oru_detail::TimingBlock("OruNextGenFilterServices::ExecuteFilter", timer);
  }
  return script.rc;
}

VakOmxJsonObject GetPfs(const VakPLMID& /*filterId*/, const VakOmxJsonObject& /*options*/) {
  std::lock_guard lock(g_mutex);
  ++g_calls.getPfs;
  return g_script.pfs;
}

}  // namespace

void SetExecution(ExecutionScript script) {
  {
    std::lock_guard lock(g_mutex);
    g_script = std::move(script);
    g_calls = ExecutionCalls{};
  }
  oru_detail::SetExecutionStandIn({&Driver, &GetPfs});
}

ExecutionCalls Calls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

}  // namespace advfilter_test
