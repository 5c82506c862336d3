// A filter's title, description, kind and roots, as the server's filter service describes it.

#include <cstdlib>

#include "context/diagnostics.h"
#include "context/server_context.h"
#include "platform/transport/http_client.h"
#include "platform/transport/resolution.h"
#include "services/OruNextGenFilterServices.h"

int OruNextGenFilterServices::GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                             VakOmxJsonObject& infos, VakIAdpErrorMonitor* monitor,
                                             const VakOmxJsonObject& /*options*/) {
  int rc = VAK_E_FAIL;
  roots.RemoveAll(1);
  _InitDebug();

  if (filterId == VakPLMID_Null || !infos.IsEmpty()) {
    if (oru_detail::DebugAtLeast(1)) oru_detail::Print("GetFilterInfos / Invalid Arguments");
    oru_detail::ReportError("InvalidArguments", VakUnicodeString(), monitor);
    return VAK_E_FAIL;
  }

  int step = 1;
  VakString failureText = "Retrieve URL services failed !";
  VakUnicodeString serverUrl;
  if (oru_detail::ReadServerUrl(serverUrl) >= 0 && serverUrl.GetLengthInChar() > 0) {
    // The value is percent-encoded so that the identifier cannot change what is asked.
    const VakUnicodeString url =
        serverUrl + "/resources/FilterBIAPI/Filter/getFilterFromId" +
        "?filterId=" + oru_detail::EncodeQueryValue(_GetIDAsString(filterId));
    // This service takes no header.
    VakHttpClient client(nullptr, 1, 1);
    char* response = nullptr;
    int length = 0;
    const int getRc = client.Get(url.ConvertToChar(), 1, &response, &length, nullptr);
    _Dump(">> URL: \n%s\n", url);
    _Dump(" WS getFilter / rc = %d\n\n\n", getRc);

    step = 2;
    failureText = "Retrieve Filter data failed !";
    if (response) {
      step = 3;
      failureText = "Invalid Filter Specification !";
      const VakUnicodeString answer(response);
      VakOmxJsonObject document;
      if (document.LoadFromString(VakOmxUTF8String(answer)) >= 0) {
        _Dump(">> Specification : \n%s\n\n", document.ToString());
        const VakOmxJsonObject description = document.OptJsonObject("OruStrSpecDesc");
        if (!description.IsEmpty()) {
          VakUnicodeString title = description.OptString("filterTitle");
          if (title.IsEmpty()) title = description.OptString("filterName", "?");
          _Dump(">> Filter Title : %s\n", title);
          infos.PutString("title", title);
          const VakUnicodeString text = description.OptString("filterDescription", "");
          _Dump(">> Filter Description : %s\n", text);
          infos.PutString("description", text);

          // A first root of a VDRP filter makes it one; its two roots are then both taken,
          // even when one of them is empty.
          VakListValVakUnicodeString rootIds;
          VakOmxJsonArray referenced;
          const VakUnicodeString extPos = description.OptString("rootExtPosPhysicalId");
          if (!extPos.IsEmpty()) {
            infos.PutInteger("VDRP", 1);
            const VakUnicodeString axisSystem =
                description.OptString("rootAxisSystemRefPhysicalId");
            rootIds.Append(extPos);
            referenced.PutString(extPos);
            rootIds.Append(axisSystem);
            referenced.PutString(axisSystem);
          } else {
            infos.PutInteger("VDRP", 0);
            const VakUnicodeString root = description.OptString("rootPhysicalId");
            rootIds.Append(root);
            referenced.PutString(root);
          }
          infos.PutJsonArray("referencedObjects", referenced);

          VakPLMIDTable table;
          for (const VakUnicodeString& rootId : rootIds) {
            VakPLMID_Any key;
            key.FromString(rootId);
            table.Insert(key, VakPLMID_Null);
          }

          step = 5;
          failureText = "Retrieve Filter Roots PLMIDs  failed !";
          if (VakAdpQueryPLMIDByPhysicalId(3, table) >= 0) {
            for (const auto& [key, value] : table) {
              if (!(value == VakPLMID_Null)) roots.Append(value);
            }
            if (roots.Size() == rootIds.Size()) rc = VAK_S_OK;
          }
          table.RemoveAll();
        }
      }
    }
    _Dump("\n", VakUnicodeString());
    std::free(response);
  }

  if (rc < 0) {
    oru_detail::FailureReport("GetFilterInfos", failureText, step, "GetFilterInfosFailed", monitor);
  }
  return rc;
}

int OruNextGenFilterServices::GetFilterInfos(const VakPLMID& filterId, VakPLMID& root,
                                             VakUnicodeString& title, VakUnicodeString& description,
                                             VakIAdpErrorMonitor* monitor,
                                             const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  VakOmxJsonObject infos;
  const int rc = GetFilterInfos(filterId, roots, infos, monitor, options);
  if (rc >= 0) {
    root = roots[1];
    title = infos.OptString("title");
    description = infos.OptString("description");
  }
  return rc;
}

int OruNextGenFilterServices::GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                             VakUnicodeString& title, VakUnicodeString& description,
                                             VakIAdpErrorMonitor* monitor,
                                             const VakOmxJsonObject& options) {
  VakOmxJsonObject infos;
  const int rc = GetFilterInfos(filterId, roots, infos, monitor, options);
  if (rc >= 0) {
    title = infos.OptString("title");
    description = infos.OptString("description");
  }
  return rc;
}
