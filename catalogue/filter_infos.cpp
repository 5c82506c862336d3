// A filter's title, description, kind and roots, as the server's filter service describes it.

#include "catalogue/filter_infos.h"

#include "context/batch_resolution.h"
#include "context/diagnostics.h"
#include "context/identifier_text.h"
#include "context/server_context.h"
#include "context/service_call.h"

namespace oru_detail {

namespace {

// Fills the infos object from the filter's description and resolves its roots (step 5); 0 when
// every root resolved.
int ReadInfos(const VakOmxJsonObject& description, VakListValVakPLMID& roots,
              VakOmxJsonObject& infos, oru_detail::Step& step) {
  VakUnicodeString title = description.OptString("filterTitle");
  if (title.IsEmpty()) title = description.OptString("filterName", "?");
  oru_detail::Dump(">> Filter Title : %s\n", title.ConvertToChar());
  infos.PutString("title", title);
  const VakUnicodeString text = description.OptString("filterDescription", "");
  oru_detail::Dump(">> Filter Description : %s\n", text.ConvertToChar());
  infos.PutString("description", text);

  // A first root of a VDRP filter makes it one; its two roots are then both taken, even when
  // one of them is empty.
  VakListValVakUnicodeString rootIds;
  VakOmxJsonArray referenced;
  const VakUnicodeString extPos = description.OptString("rootExtPosPhysicalId");
  if (!extPos.IsEmpty()) {
    infos.PutInteger("VDRP", 1);
    const VakUnicodeString axisSystem = description.OptString("rootAxisSystemRefPhysicalId");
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
  oru_detail::InsertKeys(table, rootIds);
  step.Enter(5, "Retrieve Filter Roots PLMIDs  failed !");
  const int rc = oru_detail::ResolveAndCollect(table, roots);
  table.RemoveAll();
  return rc >= 0 && roots.Size() == rootIds.Size() ? VAK_S_OK : VAK_E_FAIL;
}

}  // namespace

int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots, VakOmxJsonObject& infos,
                   VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& /*options*/) {
  roots.RemoveAll(1);
  oru_detail::InitDebug();

  if (filterId == VakPLMID_Null || !infos.IsEmpty()) {
    if (oru_detail::DebugAtLeast(1)) oru_detail::Print("GetFilterInfos / Invalid Arguments");
    oru_detail::ReportError("InvalidArguments", monitor);
    return VAK_E_FAIL;
  }

  oru_detail::Step step{1, "Retrieve URL services failed !"};
  const int rc = oru_detail::NoThrow([&] {
    int result = VAK_E_FAIL;
    VakUnicodeString serverUrl;
    if (!oru_detail::ServerUrl(serverUrl)) return result;

    // The value is percent-encoded so that the identifier cannot change what is asked. This
    // service takes no header.
    const VakUnicodeString url =
        serverUrl + "/resources/FilterBIAPI/Filter/getFilterFromId" +
        "?filterId=" + oru_detail::EncodeQueryValue(oru_detail::GetIDAsString(filterId));
    oru_detail::ServiceClient client(oru_detail::ServiceClient::Headers::kNone);
    oru_detail::Answer response =
        client.Get(url, {">> URL: \n%s\n", nullptr, " WS getFilter / rc = %d\n\n\n"});

    step.Enter(2, "Retrieve Filter data failed !");
    if (response) {
      // An answer that is not one JSON object fails here.
      step.Enter(3, "Invalid Filter Specification !");
      const VakUnicodeString answer(response.view());
      VakOmxJsonObject document;
      bool described = false;
      if (document.LoadFromString(VakOmxUTF8String(answer)) >= 0) {
        oru_detail::DumpJson(">> Specification : \n%s\n\n", document);
        const VakOmxJsonObject description = document.OptJsonObject("OruStrSpecDesc");
        described = !description.IsEmpty();
        if (described) result = ReadInfos(description, roots, infos, step);
      }
      if (!described) {
        client.MarkUnusableJson(
            "not a filter's description (one JSON object with an \"OruStrSpecDesc\" object that "
            "is not empty)",
            response.view());
      }
    }
    oru_detail::Dump("\n", "");
    return result;
  });

  if (rc < 0) oru_detail::FailureReport("GetFilterInfos", step, "GetFilterInfosFailed", monitor);
  return rc;
}

namespace {

// Hands the title and description of a successful call to the thinner forms; the outputs stay
// untouched when that fails for want of memory, which fails the call at its last step.
int TakeTitleAndDescription(const VakOmxJsonObject& infos, VakUnicodeString& title,
                            VakUnicodeString& description, VakIAdpErrorMonitor* monitor) {
  const int rc = oru_detail::NoThrow([&] {
    VakUnicodeString newTitle = infos.OptString("title");
    VakUnicodeString newDescription = infos.OptString("description");
    title = std::move(newTitle);
    description = std::move(newDescription);
    return VAK_S_OK;
  });
  if (rc < 0) {
    oru_detail::FailureReport("GetFilterInfos",
                              oru_detail::Step{5, "Retrieve Filter Roots PLMIDs  failed !"},
                              "GetFilterInfosFailed", monitor);
  }
  return rc;
}

}  // namespace

int GetFilterInfos(const VakPLMID& filterId, VakPLMID& root, VakUnicodeString& title,
                   VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                   const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  VakOmxJsonObject infos;
  int rc = GetFilterInfos(filterId, roots, infos, monitor, options);
  if (rc >= 0) rc = TakeTitleAndDescription(infos, title, description, monitor);
  if (rc >= 0) root = roots[1];
  return rc;
}

int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots, VakUnicodeString& title,
                   VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                   const VakOmxJsonObject& options) {
  VakOmxJsonObject infos;
  const int rc = GetFilterInfos(filterId, roots, infos, monitor, options);
  if (rc < 0) return rc;
  return TakeTitleAndDescription(infos, title, description, monitor);
}

}  // namespace oru_detail
