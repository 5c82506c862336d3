// The filters defined for a root, as the server's filter service lists them.

#include <cstdio>
#include <cstdlib>

#include "context/diagnostics.h"
#include "platform/session/session.h"
#include "platform/transport/http_client.h"
#include "platform/transport/resolution.h"
#include "services/OruNextGenFilterServices.h"

int OruNextGenFilterServices::RetrieveFiltersForRoot(const VakPLMID& root,
                                                     VakListValVakPLMID& filters,
                                                     VakIAdpErrorMonitor* monitor) {
  int rc = VAK_E_FAIL;
  filters.RemoveAll(1);
  _InitDebug();

  int step = 1;
  VakString failureText = "Retrieve URL services failed !";
  int count = 0;
  int index = 0;
  VakSysTSUnicodeString serverUrl;
  const int urlStatus = PemSysTSGetArg("Url", count, index, serverUrl);
  if (urlStatus >= 0 && serverUrl.GetLengthInChar() > 0) {
    const VakUnicodeString url = VakUnicodeString(serverUrl.ConvertToChar()) +
                                 "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots";
    const VakUnicodeString rootId = _GetIDAsString(root);
    VakOmxJsonArray rootArray;
    rootArray.PutString(rootId);
    const VakUnicodeString body = rootArray.ToString();

    // This service takes no header. The body length is its byte count, so that a root whose
    // identifier holds non-ASCII characters is sent whole.
    VakHttpClient client(nullptr, 1, 1);
    int length = 0;
    char* response = nullptr;
    int status = 0;
    int bodyBytes = 0;
    body.ConvertToUTF8(nullptr, &bodyBytes);
    const int postRc = client.Post(url.ConvertToChar(), 1, body.ConvertToChar(), bodyBytes, 7,
                                   &length, &response, &status);
    _Dump("WS retrieveFiltersForRoots / rc = %d\n\n", postRc);

    step = 2;
    failureText = "Retrieve Filters for Root failed !";
    if (response) {
      step = 3;
      failureText = "Parsing results failed !";
      const VakUnicodeString answer(response);
      _Dump(">> Response: \n%s\n\n", answer);
      rc = _ParseRetrieveFiltersResults(answer, rootId, filters);
    }
    _Dump("====== Nb filter retrieved = %d\n", filters.Size());
    std::free(response);
  }

  if (rc < 0) {
    oru_detail::FailureReport("RetrieveFiltersForRoot", failureText, step,
                              "RetrieveFiltersForRootFailed", monitor);
  }
  return rc;
}

int OruNextGenFilterServices::_ParseRetrieveFiltersResults(const VakUnicodeString& answer,
                                                           const VakUnicodeString& rootPhysicalId,
                                                           VakListValVakPLMID& filters) {
  filters.RemoveAll(1);
  VakOmxJsonObject document;
  int rc = document.LoadFromString(VakOmxUTF8String(answer));

  // Every non-empty "filterId" listed under the root, in answer order, duplicates included.
  VakListValVakUnicodeString filterIds;
  if (rc >= 0 && document.Size() > 0) {
    VakOmxJsonArray success;
    document.GetJsonArray("success", success);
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
  }
  if (filterIds.Size() == 0) return rc;

  VakPLMIDTable table;
  for (const VakUnicodeString& text : filterIds) {
    VakPLMID_Any key;
    key.FromString(text);
    table.Insert(key, VakPLMID_Null);
  }
  rc = VakAdpQueryPLMIDByPhysicalId(3, table);
  if (rc < 0) return rc;

  for (const auto& [key, value] : table) {
    if (!(value == VakPLMID_Null)) filters.Append(value);
  }
  if (oru_detail::DebugAtLeast(3)) oru_detail::TraceResolvedEntries(table);
  return rc;
}
