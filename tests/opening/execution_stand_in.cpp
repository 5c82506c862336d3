// TEST DOUBLE of the filter execution; see execution_stand_in.h.
#include "tests/opening/execution_stand_in.h"

#include <mutex>

#include "context/diagnostics.h"
#include "platform/session/timers.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_test {
namespace {

std::mutex g_mutex;
ExecutionScript g_script;
ExecutionCalls g_calls;

}  // namespace

void SetExecution(ExecutionScript script) {
  std::lock_guard lock(g_mutex);
  g_script = std::move(script);
  g_calls = ExecutionCalls{};
}

ExecutionCalls Calls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

}  // namespace advfilter_test

using advfilter_test::g_calls;
using advfilter_test::g_mutex;
using advfilter_test::g_script;

int OruNextGenFilterServices::ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                                            VakListValVakPLMID& objects,
                                            VakIAdpErrorMonitor* monitor,
                                            const VakOmxJsonObject& options) {
  {
    std::lock_guard lock(g_mutex);
    ++g_calls.executeFilter;
  }
  roots.RemoveAll(1);
  objects.RemoveAll(1);
  VakPathsArray paths;
  const int withPaths = 0;
  return _ExecuteFilter(spec, withPaths, roots, objects, paths, monitor, options);
}

// Like the real driver: reads the debug level first, appends the roots, fills the objects,
// reports a failure, and shows its timing block at level 1.
int OruNextGenFilterServices::_ExecuteFilter(const VakOmxJsonObject& spec, const int& withPaths,
                                             VakListValVakPLMID& roots, VakListValVakPLMID& objects,
                                             VakPathsArray& /*paths*/, VakIAdpErrorMonitor* monitor,
                                             const VakOmxJsonObject& options) {
  _InitDebug();
  const unsigned int timer = VakResetTimes(0xFFFFFFFF);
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

VakOmxJsonObject OruNextGenFilterServices::_GetPFSFromFilterId(
    const VakPLMID& /*filterId*/, const VakOmxJsonObject& /*options*/) {
  std::lock_guard lock(g_mutex);
  ++g_calls.getPfs;
  return g_script.pfs;
}
