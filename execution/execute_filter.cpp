// Filter execution: the public forms and the driver behind them. The driver asks the filter
// service for the filter's expand specification (exchange 1), posts the progressive-expand
// request built from it (exchange 2), resolves the filter's roots, and has the answer parsed.

#include <cstdio>

#include "execution/execute_filter.h"

#include "context/batch_resolution.h"
#include "context/diagnostics.h"
#include "context/server_context.h"
#include "context/service_call.h"
#include "execution/expand_answer.h"
#include "execution/expand_graph.h"
#include "execution/filter_spec.h"
#include "execution/progressive_query.h"
#include "execution/progressive_results.h"
#include "execution/request_document.h"
#include "platform/session/timers.h"

namespace {

// The request document of a VDRP filter: the server's expands, each labelled and given the
// graph, under "batch"; then the outputs.
VakUnicodeString VdrpRequest(const VakOmxJsonObject& expandSpec, const VakOmxJsonObject& graph,
                             int withPaths) {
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
  return oru_detail::RequestDocument(batch, selection, withPaths);
}

// The filter's roots in request order; for a VDRP filter the root whose type names an external
// position comes first when it was given second.
VakOmxJsonArray FilterRoots(const VakOmxJsonObject& spec, bool vdrp) {
  VakOmxJsonArray roots;
  if (!vdrp) {
    roots.PutJsonObject(spec.OptJsonObject("referencedObject"));
    return roots;
  }
  roots = spec.OptJsonArray("referencedObjects");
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

}  // namespace

namespace oru_detail {

int ExecuteFilterDriver(const VakOmxJsonObject& spec, int withPaths, VakListValVakPLMID& roots,
                        VakListValVakPLMID& objects, VakPathsArray& paths,
                        VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  oru_detail::Step step{1, "Invalid Filter Specification !"};
  const int rc = oru_detail::NoThrow([&] {
    int result = VAK_E_FAIL;
    InitDebug();

    if (!spec.IsEmpty()) oru_detail::Dump(" >> PFS = %s\n\n", spec.ToString().ConvertToChar());
    const bool usable = !spec.IsEmpty() && spec.Has("filter") &&
                        (spec.Has("referencedObject") || spec.Has("referencedObjects"));
    const bool vdrp = spec.Has("referencedObjects");
    if (!usable) return result;

    step.Enter(2, "Retrieve URL services failed !");
    VakUnicodeString base;
    if (!oru_detail::ServerUrl(base)) return result;
    const unsigned int timer = VakResetTimes(kVakAllTimes);
    oru_detail::ServiceClient client(oru_detail::ServiceClient::Headers::kStandard);

    // Exchange 1: the expand specification of the filter. An answer that cannot be used counts
    // as none, so that nothing wider than the filter is expanded.
    step.Enter(3, "Retieve Query for Expand failed !");
    VakUnicodeString url = base + "/resources/FilterBIAPI/Filter/" +
                           (vdrp ? "getVDRPExpandSpec" : "getFilterForExpand");
    VakOmxJsonObject request = spec;
    request.PutString("usage", oru_detail::UsageValue(options));
    oru_detail::Answer expandAnswer =
        client.Post(url, request.ToString(), {" >> URL: %s\n", " >> Payload = %s\n"},
                    vdrp ? &oru_detail::UsableVdrpExpandSpec : &oru_detail::UsableExpandTemplate);

    if (expandAnswer) {
      const VakUnicodeString expandText(expandAnswer.get());
      VakUnicodeString query;
      if (!vdrp) {
        VakListValVakUnicodeString queryRoot;
        queryRoot.Append(spec.OptJsonObject("referencedObject").OptString("identifier", ""));
        query = GetProgressiveQuery(withPaths, queryRoot, expandText, options);
      } else {
        const VakOmxJsonObject graph = BuildGraph(options);
        VakOmxJsonObject expandSpec;
        expandSpec.LoadFromString(VakOmxUTF8String(expandText));
        oru_detail::Dump(" >> Expand query base: \n%s\n\n", expandSpec.ToString().ConvertToChar());
        query = VdrpRequest(expandSpec, graph, withPaths);
      }

      // Exchange 2: the progressive expand.
      url = base + "/cvservlet/progressiveexpand/v2?output_format=cvjson";
      expandAnswer.reset();
      step.Enter(4, "Expand Filter failed !");
      const oru_detail::Answer answer = client.Post(
          url, query,
          {" >> URL: %s\n", " >> Payload: %s\n", " >> WS Filtered Expand / rc = %d\n\n"});

      if (!answer) {
        oru_detail::Dump("\n", "");
      } else {
        const VakOmxJsonArray rootsArray = FilterRoots(spec, vdrp);
        oru_detail::Dump(" >> Filtered Roots = %s\n\n", rootsArray.ToString().ConvertToChar());
        VakListValVakUnicodeString rootIds;
        for (int i = 1; i <= rootsArray.Length(); ++i) {
          VakOmxJsonObject root;
          rootsArray.GetJsonObject(i, root);
          rootIds.Append(root.OptString("identifier", ""));
        }
        VakPLMIDTable rootTable;
        oru_detail::InsertKeys(rootTable, rootIds);

        // Roots that cannot be resolved are simply missing from the roots list.
        step.Enter(5, "Retrieve PLMIDs of Filter objects failed !");
        oru_detail::ResolveAndCollect(rootTable, roots);
        // The answer is read where it lies, without a copy.
        result = oru_detail::ParseProgressiveAnswer(std::string_view(answer.get()), rootIds,
                                                    objects, paths);
        rootTable.RemoveAll();
        oru_detail::Dump("\n", "");
      }
    }

    // End report, on success and on failure alike.
    if (oru_detail::DebugAtLeast(1)) {
      std::printf("====== Nb filtered object = %d\n", objects.Size());
      if (withPaths != 0) std::printf("====== Nb filtered path   = %d\n", paths.Size());
      oru_detail::TimingBlock("OruNextGenFilterServices::ExecuteFilter", timer);
    }
    return result;
  });

  if (rc < 0) oru_detail::FailureReport("ExecuteFilter", step, "ExecuteFilterFailed", monitor);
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

// The forms that take a saved filter: a specification that cannot be had (also for want of
// memory) fails the call silently, before the driver runs.
int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakListValVakPLMID& objects,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  objects.RemoveAll(1);
  const VakOmxJsonObject spec = SpecificationOf(filterId, options);
  if (spec.IsEmpty()) return VAK_E_FAIL;
  VakPathsArray paths;
  return ExecuteFilterDriver(spec, 0, roots, objects, paths, monitor, options);
}

int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  paths.RemoveAll(1);
  const VakOmxJsonObject spec = SpecificationOf(filterId, options);
  if (spec.IsEmpty()) return VAK_E_FAIL;
  VakListValVakPLMID objects;
  return ExecuteFilterDriver(spec, 1, roots, objects, paths, monitor, options);
}

// The single-root forms: on success the root is the first root of the filter, or the null
// identifier when none could be resolved (never a stale value that looks like a result).
int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakListValVakPLMID& objects,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = ExecuteFilter(filterId, roots, objects, monitor, options);
  if (rc >= 0) root = roots.Size() > 0 ? roots[1] : VakPLMID_Null;
  return rc;
}

int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = ExecuteFilter(filterId, roots, paths, monitor, options);
  if (rc >= 0) root = roots.Size() > 0 ? roots[1] : VakPLMID_Null;
  return rc;
}

}  // namespace oru_detail
