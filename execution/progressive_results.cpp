// The answer of the progressive-expand service turned into identifiers: every root and object
// item is resolved in one batch query, and the same table then serves as the index through which
// the elements of every path become identifiers.

#include <cstdio>
#include <string_view>
#include <vector>

#include "context/batch_resolution.h"
#include "context/diagnostics.h"
#include "platform/transport/resolution.h"
#include "services/OruNextGenFilterServices.h"

namespace {

void TraceRoots(const VakListValVakUnicodeString& rootIds) {
  for (int i = 1; i <= rootIds.Size(); ++i) {
    VakUnicodeString position;
    position.BuildFromNum(i, "%d");
    const VakUnicodeString format = "Root #" + position + " PLMID = %s \n\n";
    std::printf(format.ConvertToChar(), rootIds[i].ConvertToChar());  // NOLINT: own format
  }
}

void TracePaths(const VakPathsArray& paths) {
  const int count = paths.Size();
  for (int p = 1; p <= count; ++p) {
    std::printf("-----------------------  Path (%d/%d)  -----------------------\n", p, count);
    const VakListValVakPLMID& path = paths[p];
    for (int j = 1; j <= path.Size(); ++j) {
      std::printf("(%d/%d) : %s \n", j, path.Size(), path[j].ToString(0).ConvertToChar());
    }
  }
}

}  // namespace

int OruNextGenFilterServices::_ParseProgressiveExpandResults(
    const VakUnicodeString& answer, const VakListValVakUnicodeString& rootIds,
    VakListValVakPLMID& objects, VakPathsArray& paths) {
  objects.RemoveAll(1);
  VakOmxJsonObject document;
  int rc = document.LoadFromString(VakOmxUTF8String(answer));

  // The roots first, then every object item in answer order, straight into the identifier
  // table: a physical identifier met several times makes one entry. Path items are set aside by
  // their place in "results"; the parsed answer is kept until they are read.
  VakPLMIDTable table;
  VakPLMID_Any key;
  for (const VakUnicodeString& rootId : rootIds) {
    key.FromString(rootId);
    table.Insert(key, VakPLMID_Null);
  }
  std::vector<int> pathItems;
  VakOmxJsonArray results;
  if (rc >= 0 && document.Size() > 0) {
    document.GetJsonArray("results", results);
    const int count = results.Length();
    table.Reserve(table.Size() + count);
    VakOmxJsonObject item;
    VakUnicodeString resourceId;
    for (int i = 1; i <= count; ++i) {
      if (results.GetJsonObject(i, item) < 0) continue;
      item.GetString("resourceid", resourceId);
      if (!resourceId.IsEmpty()) {
        key.FromString(resourceId);
        table.Insert(key, VakPLMID_Null);
      } else if (item.Has("Path")) {
        pathItems.push_back(i);
      }
    }
  }
  if (table.Size() == 0) return rc;

  rc = oru_detail::ResolveAndCollect(table, objects);
  if (rc < 0) return rc;
  if (oru_detail::DebugAtLeast(3)) {
    TraceRoots(rootIds);
    oru_detail::TraceResolvedEntries(table);
  }

  // An element whose key is not in the table (neither a root nor an object item of this
  // answer) gets the null identifier at its place.
  paths.Reserve(paths.Size() + static_cast<int>(pathItems.size()));
  // The elements of several paths are looked up together, so that the lookups of a batch fetch
  // their memory ahead in full groups whatever the length of each path.
  constexpr std::size_t kBatch = 256;
  VakOmxJsonObject item;
  VakOmxJsonArray path;
  std::string_view element;
  std::vector<VakPLMID_Any> keys;
  std::vector<const VakPLMID*> values;
  std::vector<VakPLMID> found;
  std::vector<std::size_t> lengths;
  std::size_t pending = 0;
  auto flush = [&] {
    table.LocateMany(keys.data(), pending, values.data());
    if (found.size() < pending) found.resize(pending);
    VakPLMID::CopyMany(values.data(), pending, found.data());
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
      VakListValVakPLMID ids;
      ids.Reserve(static_cast<int>(length));
      for (std::size_t j = 0; j < length; ++j) ids.Append(std::move(found[at++]));
      paths.Append(std::move(ids));
    }
    lengths.clear();
    pending = 0;
  };
  for (const int at : pathItems) {
    results.GetJsonObject(at, item);
    if (item.GetJsonArray("Path", path) < 0) continue;
    const int length = path.Length();
    const auto size = static_cast<std::size_t>(length);
    if (keys.size() < pending + size) {
      keys.resize(pending + size);
      values.resize(pending + size);
    }
    for (int j = 1; j <= length; ++j) {
      path.GetStringView(j, element);  // the empty text when not a string
      keys[pending + static_cast<std::size_t>(j - 1)].FromView(element);
    }
    pending += size;
    lengths.push_back(size);
    if (pending >= kBatch) flush();
  }
  if (!lengths.empty()) flush();
  if (oru_detail::DebugAtLeast(3)) TracePaths(paths);
  return rc;
}
