// The filters defined for a root, as the server's filter service lists them.

#include "catalogue/filters_of_root.h"

#include "context/batch_resolution.h"
#include "context/diagnostics.h"
#include "context/identifier_text.h"
#include "context/server_context.h"
#include "context/service_call.h"

namespace oru_detail {

namespace {

constexpr const char* kFiltersAnswer =
    "not a list of filters (one JSON object with a \"success\" array)";

bool IsFiltersAnswer(const VakUnicodeString& answer) {
  VakOmxJsonObject document;
  VakOmxJsonArray success;
  return document.LoadFromString(VakOmxUTF8String(answer)) >= 0 &&
         document.GetJsonArray("success", success) >= 0;
}

}  // namespace

int RetrieveFiltersForRoot(const VakPLMID& root, VakListValVakPLMID& filters,
                           VakIAdpErrorMonitor* monitor) {
  filters.RemoveAll(1);
  oru_detail::InitDebug();

  oru_detail::Step step{1, "Retrieve URL services failed !"};
  const int rc = oru_detail::NoThrow([&] {
    VakUnicodeString serverUrl;
    if (!oru_detail::ServerUrl(serverUrl)) return VAK_E_FAIL;
    const VakUnicodeString rootId = oru_detail::GetIDAsString(root);
    const VakUnicodeString url =
        serverUrl + "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots";
    VakOmxJsonArray rootArray;
    rootArray.PutString(rootId);

    // This service takes no header; the body goes as its UTF-8 bytes, so that a root whose
    // identifier holds non-ASCII characters is sent whole.
    oru_detail::ServiceClient client(oru_detail::ServiceClient::Headers::kNone);
    const oru_detail::Answer response = client.Post(
        url, rootArray.ToString(), {nullptr, nullptr, "WS retrieveFiltersForRoots / rc = %d\n\n"});

    int result = VAK_E_FAIL;
    step.Enter(2, "Retrieve Filters for Root failed !");
    if (response) {
      step.Enter(3, "Parsing results failed !");
      const VakUnicodeString answer(response.view());
      oru_detail::Dump(">> Response: \n%s\n\n", answer.ConvertToChar());
      result = ParseRetrieveFiltersResults(answer, rootId, filters);
      // An answer that is not of the service's shape is recorded as such (a failing resolution
      // of the filters is that request's own).
      if (result < 0 && !IsFiltersAnswer(answer)) {
        client.MarkUnusableJson(kFiltersAnswer, response.view());
      }
    }
    oru_detail::Dump("====== Nb filter retrieved = %d\n", filters.Size());
    return result;
  });
  // A failure for want of memory leaves no filter behind.
  if (rc < 0) filters.RemoveAll(1);

  if (rc < 0) {
    oru_detail::FailureReport("RetrieveFiltersForRoot", step, "RetrieveFiltersForRootFailed",
                              monitor);
  }
  return rc;
}

int ParseRetrieveFiltersResults(const VakUnicodeString& answer,
                                const VakUnicodeString& rootPhysicalId,
                                VakListValVakPLMID& filters) {
  filters.RemoveAll(1);
  VakOmxJsonObject document;
  int rc = document.LoadFromString(VakOmxUTF8String(answer));
  // The answer lists its results in a "success" array; without one it is not an answer of
  // this service, and no filter is not what it says.
  VakOmxJsonArray success;
  if (rc >= 0 && document.GetJsonArray("success", success) < 0) rc = VAK_E_PARSE;
  if (rc < 0) return rc;

  // Every non-empty "filterId" listed under the root, in answer order, duplicates included;
  // any element of another shape is skipped.
  VakListValVakUnicodeString filterIds;
  for (int i = 1; i <= success.Length(); ++i) {
    VakOmxJsonObject result;
    if (success.GetJsonObject(i, result) < 0) continue;
    VakOmxJsonArray ofRoot;
    if (result.GetJsonArray(VakOmxKeyString(rootPhysicalId), ofRoot) < 0) continue;
    for (int j = 1; j <= ofRoot.Length(); ++j) {
      VakOmxJsonObject filter;
      if (ofRoot.GetJsonObject(j, filter) < 0) continue;
      const VakUnicodeString filterId = filter.OptString("filterId", "");
      if (filterId.GetLengthInChar() > 0) filterIds.Append(filterId);
    }
  }
  if (filterIds.Size() == 0) return rc;

  VakPLMIDTable table;
  oru_detail::InsertKeys(table, filterIds);
  rc = oru_detail::ResolveAndCollect(table, filters);
  if (rc >= 0 && oru_detail::DebugAtLeast(3)) oru_detail::TraceResolvedEntries(table);
  return rc;
}

}  // namespace oru_detail
