// The filter settings: the optional file "OruAdvFilterSettings.json" found in the "resources/json"
// folder of an installation directory, completed with the built-in exclusion lists, read once and
// cached for the life of the module.

#include <cstdio>
#include <mutex>

#include "context/settings.h"
#include "platform/data/json.h"
#include "platform/session/environment.h"
#include "platform/session/files.h"

namespace {

constexpr char kSettingsFile[] = "OruAdvFilterSettings.json";

// Constructed empty when the module is loaded; filled by the first GetSettings.
VakOmxJsonObject& SettingsCache() {
  static VakOmxJsonObject cache;
  return cache;
}

VakOmxJsonArray BuiltInExcludedTypes() {
  VakOmxJsonArray list;
  list.PutString("types/PLMPort");
  list.PutString("types/PLMConnection");
  return list;
}

VakOmxJsonArray BuiltInExcludedRelations() {
  VakOmxJsonArray list;
  list.PutString("reltypes/DerivedOutputRelationship");
  list.PutString("reltypes/Contributes To");
  list.PutString("reltypes/PositioningArch");
  list.PutString("reltypes/Object Route");
  list.PutString("reltypes/Route");
  list.PutString("reltypes/ElecMfgPreparationRelation");
  return list;
}

}  // namespace

// Expects an empty cache, because emptiness is the test for "no file loaded": content already
// there would pass for a file's. On return "open" has both exclusion lists, neither of them empty,
// whichever branch ran.
void oru_detail::FillSettings(VakOmxJsonObject& cache, bool trace) {
  if (trace) std::printf("\n ----------------  Settings  --------------------\n");

  const char* installPath = VakGetEnv("VakInstallPath");
  VakListValVakUnicodeString directories;
  VakSysDecomposeConcatenatedPath(VakUnicodeString(installPath), directories);
  // The list counts from 1, and its order is the order of preference among the directories.
  for (int i = 1; i <= directories.Size(); ++i) {
    PemSysPath repository(directories[i]);
    repository.Append("resources");
    repository.Append("json");
    const VakUnicodeString repositoryText = repository.ToString(nullptr);
    if (trace) std::printf(" => Repository : %s\n", repositoryText.ConvertToChar());

    const VakUnicodeString found = VakFindPath(kSettingsFile, repositoryText.ConvertToChar());
    if (found.IsEmpty()) continue;
    const VakOmxUTF8String foundUtf8(found);
    // The load status is not looked at; what counts is whether the cache has content afterwards. A
    // file that leaves it empty is traced as invalid and the search moves on to the next
    // directory.
    cache.LoadFromFilePath(VakOmxFilePath(foundUtf8));
    if (trace) {
      std::printf("    %sFile: %s\n", cache.IsEmpty() ? "Invalid " : "", found.ConvertToChar());
    }
    // The first file with content wins; files from several directories are not merged.
    if (!cache.IsEmpty()) break;
  }

  const VakOmxJsonArray excludedTypes = BuiltInExcludedTypes();
  const VakOmxJsonArray excludedRelations = BuiltInExcludedRelations();
  if (cache.IsEmpty()) {
    VakOmxJsonObject open;
    open.PutJsonArray("ExcludedTypes", excludedTypes);
    open.PutJsonArray("ExcludedRelations", excludedRelations);
    cache.PutJsonObject("open", open);
    if (trace) std::printf("    /!\\ Settings file NOT found (default settings used) !\n");
  } else {
    // Each list is completed on its own: a file with one entry in "ExcludedTypes" and no
    // "ExcludedRelations" keeps its single type and gets the six built-in relations.
    VakOmxJsonObject open = cache.OptJsonObject("open");
    bool changed = false;
    VakOmxJsonArray types;
    open.GetJsonArray("ExcludedTypes", types);
    // An empty list counts as a missing one, so a file cannot switch the exclusions off with [].
    if (types.Length() == 0) {
      open.PutJsonArray("ExcludedTypes", excludedTypes);
      changed = true;
      if (trace) std::printf("    Settings 'ExcludedTypes' NOT found (default used) !\n");
    }
    VakOmxJsonArray relations;
    open.GetJsonArray("ExcludedRelations", relations);
    if (relations.Length() == 0) {
      open.PutJsonArray("ExcludedRelations", excludedRelations);
      changed = true;
      if (trace) std::printf("    Settings 'ExcludedRelations' NOT found (default used) !\n");
    }
    // Puts the completed object back under "open", which also creates that entry when the file had
    // none.
    if (changed) cache.PutJsonObject("open", open);
  }

  if (trace) {
    std::printf("    Settings: %s\n ------------------------------------------------\n\n",
                cache.ToString().ConvertToChar());
  }
}

VakOmxJsonObject oru_detail::GetSettings() {
  // Both are fixed by the first call of the process; concurrent first callers wait for it.
  static const char* const traceSwitch = [] {
    const char* value = VakGetEnv("DEBUG_AdvFilter_Settings");
    // Only presence matters here: DEBUG_AdvFilter set to "0" keeps the debug level at 0 and yet
    // turns this trace on.
    return value ? value : VakGetEnv("DEBUG_AdvFilter");
  }();
  static std::once_flag filled;
  VakOmxJsonObject& cache = SettingsCache();
  // If the fill throws, the flag stays unset and the next caller runs it again.
  std::call_once(filled, [&cache] {
    if (cache.IsEmpty()) oru_detail::FillSettings(cache, traceSwitch != nullptr);
  });
  return cache;
}
