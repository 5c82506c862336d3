// Filter execution: the public forms and the driver behind them. The driver asks the filter
// service for the filter's expand specification (exchange 1), posts the progressive-expand
// request built from it (exchange 2), resolves the filter's roots, and has the answer parsed.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "context/diagnostics.h"
#include "context/server_context.h"
#include "execution/progressive_results.h"
#include "execution/request_document.h"
#include "platform/session/timers.h"
#include "platform/transport/http_client.h"
#include "platform/transport/resolution.h"
#include "services/OruNextGenFilterServices.h"

namespace {

// Posts `body` as UTF-8; returns the client's result and sets `answer` (null: no answer) and,
// when asked, its length.
int PostUtf8(VakHttpClient& client, const VakUnicodeString& url, const VakUnicodeString& body,
             char*& answer, int* answerLength = nullptr) {
  int size = 0;
  body.ConvertToUTF8(nullptr, &size);
  std::vector<char> bytes(static_cast<std::size_t>(size) + 1);
  body.ConvertToUTF8(bytes.data(), &size);
  bytes[static_cast<std::size_t>(size)] = '\0';
  int length = 0;
  int status = 0;
  answer = nullptr;
  const int rc =
      client.Post(url.ConvertToChar(), 1, bytes.data(), size, 7, &length, &answer, &status);
  if (answerLength) *answerLength = answer ? length : 0;
  return rc;
}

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

int OruNextGenFilterServices::_ExecuteFilter(const VakOmxJsonObject& spec, const int& withPaths,
                                             VakListValVakPLMID& roots, VakListValVakPLMID& objects,
                                             VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                                             const VakOmxJsonObject& options) {
  int rc = VAK_E_FAIL;
  int step = 1;
  VakString failureText = "Invalid Filter Specification !";
  _InitDebug();

  if (!spec.IsEmpty()) _Dump(" >> PFS = %s\n\n", spec.ToString());
  const bool usable = !spec.IsEmpty() && spec.Has("filter") &&
                      (spec.Has("referencedObject") || spec.Has("referencedObjects"));
  const bool vdrp = spec.Has("referencedObjects");

  VakUnicodeString base;
  if (usable) {
    step = 2;
    failureText = "Retrieve URL services failed !";
  }
  if (usable && oru_detail::ReadServerUrl(base) >= 0 && base.GetLengthInChar() > 0) {
    const unsigned int timer = VakResetTimes(0xFFFFFFFF);
    VakHttpClient client(nullptr, 1, 1);
    oru_detail::AddStandardHeaders(client);

    // Exchange 1: the expand specification of the filter.
    step = 3;
    failureText = "Retieve Query for Expand failed !";
    VakUnicodeString url = base + "/resources/FilterBIAPI/Filter/" +
                           (vdrp ? "getVDRPExpandSpec" : "getFilterForExpand");
    VakOmxJsonObject request = spec;
    request.PutString("usage", oru_detail::UsageValue(options));
    const VakUnicodeString payload = request.ToString();
    _Dump(" >> URL: %s\n", url);
    _Dump(" >> Payload = %s\n", payload);
    char* expandAnswer = nullptr;
    PostUtf8(client, url, payload, expandAnswer);

    if (expandAnswer) {
      const VakUnicodeString expandText(expandAnswer);
      VakUnicodeString query;
      if (!vdrp) {
        VakListValVakUnicodeString queryRoot;
        queryRoot.Append(spec.OptJsonObject("referencedObject").OptString("identifier", ""));
        query = _GetProgressiveQuery(withPaths, queryRoot, expandText, options);
      } else {
        const VakOmxJsonObject graph = _BuildGraph(options);
        VakOmxJsonObject expandSpec;
        expandSpec.LoadFromString(VakOmxUTF8String(expandText));
        _Dump(" >> Expand query base: \n%s\n\n", expandSpec.ToString());
        query = VdrpRequest(expandSpec, graph, withPaths);
      }

      // Exchange 2: the progressive expand.
      url = base + "/cvservlet/progressiveexpand/v2?output_format=cvjson";
      std::free(expandAnswer);
      _Dump(" >> URL: %s\n", url);
      _Dump(" >> Payload: %s\n", query);
      step = 4;
      failureText = "Expand Filter failed !";
      char* answer = nullptr;
      int answerLength = 0;
      const int expandRc = PostUtf8(client, url, query, answer, &answerLength);
      _Dump(" >> WS Filtered Expand / rc = %d\n\n", expandRc);

      if (!answer) {
        _Dump("\n", VakUnicodeString());
      } else {
        const VakOmxJsonArray rootsArray = FilterRoots(spec, vdrp);
        _Dump(" >> Filtered Roots = %s\n\n", rootsArray.ToString());
        VakListValVakUnicodeString rootIds;
        VakPLMIDTable rootTable;
        for (int i = 1; i <= rootsArray.Length(); ++i) {
          VakOmxJsonObject root;
          rootsArray.GetJsonObject(i, root);
          const VakUnicodeString id = root.OptString("identifier", "");
          rootIds.Append(id);
          VakPLMID_Any key;
          key.FromString(id);
          rootTable.Insert(key, VakPLMID_Null);
        }

        step = 5;
        failureText = "Retrieve PLMIDs of Filter objects failed !";
        if (VakAdpQueryPLMIDByPhysicalId(3, rootTable) >= 0) {
          for (const auto& [key, value] : rootTable) {
            if (!(value == VakPLMID_Null)) roots.Append(value);
          }
        }
        // The answer is read where it lies, without a copy.
        rc = oru_detail::ParseProgressiveAnswer(
            std::string_view(answer, static_cast<std::size_t>(answerLength)), rootIds, objects,
            paths);
        rootTable.RemoveAll();
        _Dump("\n", VakUnicodeString());
        std::free(answer);
      }
    }

    // End report, on success and on failure alike.
    if (oru_detail::DebugAtLeast(1)) {
      std::printf("====== Nb filtered object = %d\n", objects.Size());
      if (withPaths != 0) std::printf("====== Nb filtered path   = %d\n", paths.Size());
      oru_detail::TimingBlock("OruNextGenFilterServices::ExecuteFilter", timer);
    }
  }

  if (rc < 0) {
    oru_detail::FailureReport("ExecuteFilter", failureText, step, "ExecuteFilterFailed", monitor);
  }
  return rc;
}

namespace {

// The filter specification of a saved filter: the options' "pfs" when given, else the server's.
VakOmxJsonObject SpecificationOf(const VakPLMID& filterId, const VakOmxJsonObject& options,
                                 VakOmxJsonObject (*fetch)(const VakPLMID&,
                                                           const VakOmxJsonObject&)) {
  if (options.Has("pfs")) return options.OptJsonObject("pfs");
  return fetch(filterId, options);
}

}  // namespace

int OruNextGenFilterServices::ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                                            VakListValVakPLMID& objects,
                                            VakIAdpErrorMonitor* monitor,
                                            const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  objects.RemoveAll(1);
  VakPathsArray paths;
  return _ExecuteFilter(spec, 0, roots, objects, paths, monitor, options);
}

int OruNextGenFilterServices::ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                                            VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                                            const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  paths.RemoveAll(1);
  VakListValVakPLMID objects;
  return _ExecuteFilter(spec, 1, roots, objects, paths, monitor, options);
}

int OruNextGenFilterServices::ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                            VakListValVakPLMID& objects,
                                            VakIAdpErrorMonitor* monitor,
                                            const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  objects.RemoveAll(1);
  const VakOmxJsonObject spec = SpecificationOf(filterId, options, &_GetPFSFromFilterId);
  if (spec.IsEmpty()) return VAK_E_FAIL;
  VakPathsArray paths;
  return _ExecuteFilter(spec, 0, roots, objects, paths, monitor, options);
}

int OruNextGenFilterServices::ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                            VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                                            const VakOmxJsonObject& options) {
  roots.RemoveAll(1);
  paths.RemoveAll(1);
  const VakOmxJsonObject spec = SpecificationOf(filterId, options, &_GetPFSFromFilterId);
  if (spec.IsEmpty()) return VAK_E_FAIL;
  VakListValVakPLMID objects;
  return _ExecuteFilter(spec, 1, roots, objects, paths, monitor, options);
}

// The single-root forms: on success the root is the first root of the filter, or the null
// identifier when none could be resolved (never a stale value that looks like a result).
int OruNextGenFilterServices::ExecuteFilter(const VakPLMID& filterId, VakPLMID& root,
                                            VakListValVakPLMID& objects,
                                            VakIAdpErrorMonitor* monitor,
                                            const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = ExecuteFilter(filterId, roots, objects, monitor, options);
  if (rc >= 0) root = roots.Size() > 0 ? roots[1] : VakPLMID_Null;
  return rc;
}

int OruNextGenFilterServices::ExecuteFilter(const VakPLMID& filterId, VakPLMID& root,
                                            VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                                            const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = ExecuteFilter(filterId, roots, paths, monitor, options);
  if (rc >= 0) root = roots.Size() > 0 ? roots[1] : VakPLMID_Null;
  return rc;
}

int OruNextGenFilterServices::ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                                VakListValVakPLMID& objects,
                                                VakIAdpErrorMonitor* monitor,
                                                const VakOmxJsonObject& options) {
  return ExecuteFilter(filterId, roots, objects, monitor, options);
}

int OruNextGenFilterServices::ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                                VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                                                const VakOmxJsonObject& options) {
  return ExecuteFilter(filterId, roots, paths, monitor, options);
}
