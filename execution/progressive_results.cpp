// The answer of the progressive-expand service turned into identifiers: every root and object
// item is resolved in one batch query, and the same table then serves as the index through which
// the elements of every path become identifiers. The answer is usable when it is one JSON object
// with a "results" array; anything else (text cut short, another document, no answer at all) is
// a failure, never an empty result.

#include "execution/progressive_results.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "context/batch_resolution.h"
#include "context/diagnostics.h"
#include "platform/data/json.h"
#include "platform/transport/resolution.h"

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

int oru_detail::ParseProgressiveAnswer(std::string_view answer,
                                       const VakListValVakUnicodeString& rootIds,
                                       VakListValVakPLMID& objects, VakPathsArray& paths) {
  objects.RemoveAll(1);
  // The answer outlives the parsed document, which reads its strings where they lie.
  VakOmxJsonObject document;
  int rc = document.LoadFromStringInPlace(VakOmxUTF8String(answer));
  if (rc < 0) return rc;
  VakOmxJsonArray results;
  if (document.GetJsonArray("results", results) < 0) return VAK_E_PARSE;

  // The roots first, then every object item in answer order, straight into the identifier
  // table: a physical identifier met several times makes one entry. Path items are set aside by
  // their place in "results"; the parsed answer is kept until they are read. The table grows
  // with the object items found, not with the length of "results", whose elements may be
  // anything.
  VakPLMIDTable table;
  VakPLMID_Any key;
  for (const VakUnicodeString& rootId : rootIds) {
    key.FromString(rootId);
    table.Insert(key, VakPLMID_Null);
  }
  std::vector<int> pathItems;
  const int count = results.Length();
  // Room for the object items that the answer's size allows: an object item takes well over 64
  // bytes, and a hostile "results" of a million small elements reserves nothing for them.
  table.Reserve(table.Size() + std::min(count, static_cast<int>(answer.size() / 64)));
  static const VakOmxKeyString kResourceId("resourceid");
  static const VakOmxKeyString kPath("Path");
  VakOmxJsonObject item;
  std::string_view resourceId;
  // Keys go into the table a group at a time, which lets their cache misses overlap.
  constexpr std::size_t kGroup = 64;
  VakPLMID_Any group[kGroup];
  std::size_t grouped = 0;
  for (int i = 1; i <= count; ++i) {
    if (results.GetJsonObject(i, item) < 0) continue;
    item.GetStringView(kResourceId, resourceId);
    if (!resourceId.empty()) {
      group[grouped++].FromView(resourceId);
      if (grouped == kGroup) {
        table.InsertMany(group, grouped, VakPLMID_Null);
        grouped = 0;
      }
    } else if (item.Has(kPath)) {
      pathItems.push_back(i);
    }
  }
  table.InsertMany(group, grouped, VakPLMID_Null);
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
    if (item.GetJsonArray(kPath, path) < 0) continue;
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
