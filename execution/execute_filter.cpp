// Filter execution: the public forms and the driver behind them. The driver asks the filter
// service for the filter's expand specification (exchange 1), posts the progressive-expand
// request built from it (exchange 2), whose answer is parsed while it arrives, resolves the
// filter's roots, and has the answer's identifiers resolved.

#include "execution/execute_filter.h"

#include <cstdio>
#include <string_view>

#include "context/batch_resolution.h"
#include "context/diagnostics.h"
#include "context/server_context.h"
#include "context/service_call.h"
#include "execution/execution_seam.h"
#include "execution/expand_answer.h"
#include "execution/expand_graph.h"
#include "execution/filter_spec.h"
#include "execution/progressive_query.h"
#include "execution/progressive_results.h"
#include "execution/request_document.h"
#include "platform/session/timers.h"

namespace oru_detail {
namespace {

// The driver's steps and their failure texts.
constexpr Step kSpecification{1, "Invalid Filter Specification !"};
constexpr Step kServerUrl{2, "Retrieve URL services failed !"};
constexpr Step kExpandSpecification{3, "Retieve Query for Expand failed !"};
constexpr Step kProgressiveExpand{4, "Expand Filter failed !"};
constexpr Step kResults{5, "Retrieve PLMIDs of Filter objects failed !"};

// What one run of the driver works on.
struct Run {
  const VakOmxJsonObject& spec;
  bool vdrp;
  int withPaths;
  const VakOmxJsonObject& options;
};

// The caller's outputs, which the driver fills and never empties.
struct Outputs {
  VakListValVakPLMID& roots;
  VakListValVakPLMID& objects;
  VakPathsArray& paths;
};

// Step 1: "filter" and a root or roots.
bool UsableSpecification(const VakOmxJsonObject& spec) {
  return !spec.IsEmpty() && spec.Has("filter") &&
         (spec.Has("referencedObjects") || spec.Has("referencedObject"));
}

// Step 3, exchange 1: the filter's expand specification (an expand template for one root). An
// answer that cannot be used counts as none, so that nothing wider than the filter is expanded.
Answer AskExpandSpecification(ServiceClient& client, const VakUnicodeString& base, const Run& run) {
  const VakUnicodeString url = base + "/resources/FilterBIAPI/Filter/" +
                               (run.vdrp ? "getVDRPExpandSpec" : "getFilterForExpand");
  VakOmxJsonObject request = run.spec;
  request.PutString("usage", UsageValue(run.options));
  return client.Post(url, request.ToString(), {" >> URL: %s\n", " >> Payload = %s\n"},
                     run.vdrp ? AnswerRule{&UsableVdrpExpandSpec, kNotAVdrpExpandSpec}
                              : AnswerRule{&UsableExpandTemplate, kNotAnExpandTemplate});
}

// The request document of a VDRP filter: the server's expands, each labelled and given the
// graph, under "batch"; then the outputs.
VakUnicodeString VdrpRequest(const VakUnicodeString& expandText, const Run& run) {
  const VakOmxJsonObject graph = BuildGraph(run.options);
  VakOmxJsonObject expandSpec;
  expandSpec.LoadFromString(VakOmxUTF8String(expandText));
  DumpJson(" >> Expand query base: \n%s\n\n", expandSpec);

  VakOmxJsonObject batch = expandSpec.OptJsonObject("batch");
  const VakOmxJsonArray expands = batch.OptJsonArray("expands");
  VakOmxJsonArray completed;
  for (int i = 1; i <= expands.Length(); ++i) {
    VakOmxJsonObject expand;
    expands.GetJsonObject(i, expand);
    VakUnicodeString position;
    position.BuildFromNum(i, "%d");
    expand.PutString("label", "Expand_Root_" + position);
    expand.PutJsonObject("graph", graph);
    completed.PutJsonObject(expand);
  }
  batch.PutJsonArray("expands", completed);

  VakOmxJsonArray selection;  // physicalid alone, whatever the debug level
  selection.PutString("physicalid");
  return RequestDocument(batch, selection, run.withPaths);
}

// The progressive-expand request built from the answer of exchange 1.
VakUnicodeString ProgressiveRequest(std::string_view expandAnswer, const Run& run) {
  const VakUnicodeString expandText(expandAnswer);
  if (run.vdrp) return VdrpRequest(expandText, run);
  VakListValVakUnicodeString root;
  root.Append(run.spec.OptJsonObject("referencedObject").OptString("identifier", ""));
  return GetProgressiveQuery(run.withPaths, root, expandText, run.options);
}

// Step 4, exchange 2: the progressive expand, its answer read by `parser` while it arrives.
// False when no whole answer came. The parser takes every piece: an answer that it cannot use
// fails step 5, as one read after its arrival would.
bool PostProgressiveExpand(ServiceClient& client, const VakUnicodeString& base,
                           const VakUnicodeString& request, ProgressiveAnswerParser& parser) {
  // A failure for want of memory stops the transfer: the rest could not be read.
  const VakHttpBodySink sink = [&parser](std::string_view piece, std::string& why) {
    if (parser.Feed(piece.data(), piece.size()) != VAK_E_FAIL) return true;
    why = "memory ran out for what the module read of it";
    return false;
  };
  return client.Post(base + "/cvservlet/progressiveexpand/v2?output_format=cvjson", request,
                     {" >> URL: %s\n", " >> Payload: %s\n", " >> WS Filtered Expand / rc = %d\n\n"},
                     sink);
}

// The filter's roots in request order; for a VDRP filter the first two are exchanged unless the
// first one's "type" names an external position (a first root without a text "type" does not),
// so that such a root given second comes first.
VakOmxJsonArray FilterRoots(const Run& run) {
  VakOmxJsonArray roots;
  if (!run.vdrp) {
    roots.PutJsonObject(run.spec.OptJsonObject("referencedObject"));
    return roots;
  }
  roots = run.spec.OptJsonArray("referencedObjects");
  VakOmxJsonObject first;
  roots.GetJsonObject(1, first);
  if (first.OptString("type").SearchSubString("LyxReferenceExtPos", 0, 1) == -1 &&
      roots.Length() >= 2) {
    VakOmxJsonObject second;
    roots.GetJsonObject(2, second);
    roots.PutJsonObject(1, second);
    roots.PutJsonObject(2, first);
  }
  return roots;
}

// The physical identifiers of the filter's roots, in order.
VakListValVakUnicodeString RootIds(const VakOmxJsonArray& filterRoots) {
  VakListValVakUnicodeString rootIds;
  for (int i = 1; i <= filterRoots.Length(); ++i) {
    VakOmxJsonObject root;
    filterRoots.GetJsonObject(i, root);
    rootIds.Append(root.OptString("identifier", ""));
  }
  return rootIds;
}

// Step 5: the roots resolved into `roots`, then the answer that `parser` read turned into the
// objects and paths. A resolution that fails fails the step with its code (roots unknown to the
// server are simply missing); the answer is then not used.
int ReadResults(ProgressiveAnswerParser& parser, const VakOmxJsonArray& filterRoots,
                const VakListValVakUnicodeString& rootIds, const Outputs& out) {
  DumpJson(" >> Filtered Roots = %s\n\n", filterRoots);
  VakPLMIDTable rootTable;
  InsertKeys(rootTable, rootIds);
  const int resolved = ResolveAndCollect(rootTable, out.roots);
  if (resolved < 0) return resolved;
  return parser.Finish(out.objects, out.paths);
}

// The counts and the timing block at level 1, after the exchanges, on success and failure alike.
void EndReport(const Run& run, const Outputs& out, unsigned int timer) {
  if (!DebugAtLeast(1)) return;
  std::printf("====== Nb filtered object = %d\n", out.objects.Size());
  if (run.withPaths != 0) std::printf("====== Nb filtered path   = %d\n", out.paths.Size());
  TimingBlock("OruNextGenFilterServices::ExecuteFilter", timer);
}

// Steps 3 to 5, on one client: each on the outcome of the one before. `step` follows the step
// under way.
int Exchanges(ServiceClient& client, const VakUnicodeString& base, const Run& run,
              const Outputs& out, Step& step) {
  step = kExpandSpecification;
  Answer expandAnswer = AskExpandSpecification(client, base, run);
  if (!expandAnswer) return VAK_E_FAIL;
  const VakUnicodeString request = ProgressiveRequest(expandAnswer.view(), run);
  expandAnswer.reset();

  step = kProgressiveExpand;
  const VakOmxJsonArray filterRoots = FilterRoots(run);
  const VakListValVakUnicodeString rootIds = RootIds(filterRoots);
  ProgressiveAnswerParser parser(rootIds);
  if (!PostProgressiveExpand(client, base, request, parser)) {
    Dump("\n", "");
    return VAK_E_FAIL;
  }

  step = kResults;
  const int rc = ReadResults(parser, filterRoots, rootIds, out);
  if (rc < 0 && parser.AnswerUnusable()) {
    client.MarkUnusable(
        "not a progressive-expand result (one JSON object with a \"results\" array)");
  }
  Dump("\n", "");
  return rc;
}

// The whole run: steps 1 and 2 before anything is sent, then the exchanges and the end report.
int Drive(const VakOmxJsonObject& spec, int withPaths, const VakOmxJsonObject& options,
          const Outputs& out, Step& step) {
  step = kSpecification;
  InitDebug();
  if (!spec.IsEmpty()) DumpJson(" >> PFS = %s\n\n", spec);
  if (!UsableSpecification(spec)) return VAK_E_FAIL;
  const Run run{spec, spec.Has("referencedObjects"), withPaths, options};

  step = kServerUrl;
  VakUnicodeString base;
  if (!ServerUrl(base)) return VAK_E_FAIL;
  const unsigned int timer = VakResetTimes(kVakAllTimes);
  ServiceClient client(ServiceClient::Headers::kStandard);
  const int rc = Exchanges(client, base, run, out, step);
  EndReport(run, out, timer);
  return rc;
}

}  // namespace

int ExecuteFilterDriver(const VakOmxJsonObject& spec, int withPaths, VakListValVakPLMID& roots,
                        VakListValVakPLMID& objects, VakPathsArray& paths,
                        VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  if (const auto standIn = ExecutionStandInDriver()) {
    return (*standIn)(spec, withPaths, roots, objects, paths, monitor, options);
  }
  // A failure for want of memory fails the step under way like any other.
  Step step = kSpecification;
  const int rc = NoThrow([&] {
    return Drive(spec, withPaths, options, {roots, objects, paths}, step);
  });
  if (rc < 0) FailureReport("ExecuteFilter", step, "ExecuteFilterFailed", monitor);
  return rc;
}

VakOmxJsonObject SpecificationOf(const VakPLMID& filterId,
                                 const VakOmxJsonObject& options) noexcept {
  try {
    if (options.Has("pfs")) return options.OptJsonObject("pfs");
    return GetPFSFromFilterId(filterId, options);
  } catch (...) {
    return VakOmxJsonObject();
  }
}

int ExecuteSavedFilter(const VakPLMID& filterId, int withPaths, VakListValVakPLMID& roots,
                       VakListValVakPLMID& objects, VakPathsArray& paths,
                       VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  const VakOmxJsonObject spec = SpecificationOf(filterId, options);
  if (spec.IsEmpty()) return VAK_E_FAIL;  // nothing to execute, and nothing to report
  return ExecuteFilterDriver(spec, withPaths, roots, objects, paths, monitor, options);
}

// The forms that take a filter specification: the driver reports its own failures, exceptions
// included.
int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                  VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                  const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  objects.RemoveAll(1);
  VakPathsArray paths;
  return ExecuteFilterDriver(spec, 0, roots, objects, paths, monitor, options);
}

int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  paths.RemoveAll(1);
  VakListValVakPLMID objects;
  return ExecuteFilterDriver(spec, 1, roots, objects, paths, monitor, options);
}

// The forms that take a saved filter.
int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakListValVakPLMID& objects,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  objects.RemoveAll(1);
  VakPathsArray paths;
  return ExecuteSavedFilter(filterId, 0, roots, objects, paths, monitor, options);
}

int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  paths.RemoveAll(1);
  VakListValVakPLMID objects;
  return ExecuteSavedFilter(filterId, 1, roots, objects, paths, monitor, options);
}

// The single-root forms: on success the root is the first root of the filter, or the null
// identifier when none could be resolved (never a stale value that looks like a result).
int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakListValVakPLMID& objects,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = ExecuteFilter(filterId, roots, objects, monitor, options);
  if (rc >= 0) root = FirstRootOrNull(roots);
  return rc;
}

int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = ExecuteFilter(filterId, roots, paths, monitor, options);
  if (rc >= 0) root = FirstRootOrNull(roots);
  return rc;
}

}  // namespace oru_detail
