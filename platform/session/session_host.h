// The host's side of the session layer: the session arguments, the objects and structure of the
// in-process session, the last opening, the setting and resource folders and the usage events,
// as the program that loads the module sets them up. Hosts include platform/host/host.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/plmid.h"

namespace vakhost {

// Session arguments ("Url", "tenant", ...).
void SetSessionArgument(std::string_view name, std::string_view value);
void RemoveSessionArgument(std::string_view name);
// Security context of the current connection; empty: none.
void SetSecurityContext(std::string_view context);

// Objects of the in-process session: they resolve without a server request.
void AddSessionObject(const VakPLMID& id);
VakPLMID FindSessionObject(std::string_view physicalId);

// The folder of the user setting repositories: repository NAME is the JSON object of
// "DIR/NAME.json" (no file, no repository). Empty: no folder, so no repository at all.
void SetSettingsDirectory(std::string_view directory);
std::string SettingsDirectory();

// The product structure as the session knows it: `child` is directly below `parent`. Both must
// be simple identifiers, and a link that would put an object below itself is refused (negative
// status). An opening uses it to tell which opened objects are roots.
int AddStructureLink(const VakPLMID& parent, const VakPLMID& child);
void ClearStructure();

// What the last successful opening of the protected opener did.
struct OpeningRecord {
  std::vector<VakPLMID> elements;  // the objects opened, in set order
  bool hasCompletionParameters = false;
  bool baseCompletion = false;
  bool materialsCompletion = false;
  bool difObjectsCompletion = false;
  int loadingMode = 0;  // the predefined mode of the loading rules; 0 without rules
  bool hasMonitor = false;
};
// False when nothing was opened since the process started or ClearLastOpening.
bool LastOpening(OpeningRecord& record);

// Directories searched for resource files (message catalogues) after those of
// "VakInstallPath"; the platform adds its own installed and built resources after these.
void SetResourceDirectories(std::vector<std::string> directories);
std::vector<std::string> ResourceDirectories();

// Usage events. With a log file set, every event recorded afterwards is appended to it as one
// JSON line; with none (the empty path), events are kept in memory for the host.
void SetUsageLog(std::string path);
std::string UsageLog();
struct UsageEvent {
  std::string catalog;             // catalogue name of the usage service object
  std::string app;                 // application identifier
  std::vector<std::string> texts;  // the four event texts
  std::optional<long long> number;
  std::string begin;  // UTC, ISO 8601 with milliseconds
  std::string end;
  long long durationMs = 0;
};
// The events kept in memory, in the order they were recorded.
std::vector<UsageEvent> RecordedUsageEvents();
void ClearRecordedUsageEvents();
// The events begun and neither ended nor discarded, in every usage service object.
long long OpenUsageEvents();
// The JSON line of an event, as the log receives it (without line end): {"catalog", "app",
// "texts", "number" (only when given), "begin", "end", "duration_ms"}.
std::string UsageEventJson(const UsageEvent& event);

}  // namespace vakhost
