// The request document of the progressive-expand service for a filter with one root: the
// server's expand template completed with label, root, limits and graph, and the outputs wanted.

#include "execution/progressive_query.h"

#include "context/diagnostics.h"
#include "context/settings.h"
#include "execution/expand_graph.h"
#include "execution/request_document.h"

namespace {

// Sets the four members that every expand of the request carries.
void CompleteExpand(VakOmxJsonObject& expand, const VakUnicodeString& label,
                    const VakUnicodeString& rootId, const VakOmxJsonObject& parameters,
                    const VakOmxJsonObject& graph) {
  expand.PutString("label", label);
  VakOmxJsonObject root;
  root.PutString("physical_id", rootId);
  expand.PutJsonObject("root", root);
  expand.PutJsonObject("parameters", parameters);
  expand.PutJsonObject("graph", graph);
}

}  // namespace

VakUnicodeString oru_detail::GetProgressiveQuery(int withPaths,
                                                 const VakListValVakUnicodeString& rootIds,
                                                 const VakUnicodeString& expandTemplate,
                                                 const VakOmxJsonObject& options) {
  const VakOmxJsonObject settings = GetSettings();
  const int maxPath = settings.OptInteger("ProgressiveExpandLimitMaxPath", -1);
  const int timeout = settings.OptInteger("timeoutExpandSynthesis", 120000);

  VakOmxJsonObject parameters;
  if (maxPath != -1) parameters.PutInteger("limit_max_path", maxPath);
  parameters.PutInteger("limit_timeout_in_ms", timeout);

  const VakOmxJsonObject graph = BuildGraph(options);

  // An expand is made only for a position that has a root identifier.
  VakOmxJsonArray expands;
  VakOmxJsonObject single;
  if (single.LoadFromString(VakOmxUTF8String(expandTemplate)) >= 0) {
    if (rootIds.Size() >= 1) {
      CompleteExpand(single, "OpenAdvFilter_Root_" + rootIds[1], rootIds[1], parameters, graph);
      expands.PutJsonObject(single);
    }
  } else {
    const VakOmxJsonArray templates(expandTemplate);
    if (templates.IsValidJsonArray() && templates.Length() > 0) {
      for (int i = 1; i <= templates.Length() && i <= rootIds.Size(); ++i) {
        VakOmxJsonObject expand;
        templates.GetJsonObject(i, expand);
        VakUnicodeString position;
        position.BuildFromNum(i, "%d");
        CompleteExpand(expand, "OpenAdvFilter_Root-" + position + "_" + rootIds[i], rootIds[i],
                       parameters, graph);
        expands.PutJsonObject(expand);
      }
    }
  }

  VakOmxJsonObject batch;
  batch.PutJsonArray("expands", expands);
  VakOmxJsonArray selection;
  selection.PutString("physicalid");
  if (oru_detail::DebugAtLeast(2)) {
    selection.PutString("kz4m:label");
    selection.PutString("kz4m:type");
    selection.PutString("kz4m:globalType");
  }
  return oru_detail::RequestDocument(batch, selection, withPaths);
}
