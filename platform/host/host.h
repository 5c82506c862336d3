// The host's side of the platform: what the program that loads the module (the command-line
// host, the tests) sets up, and the seams through which tests observe and fail platform calls.
#pragma once

#include <cstddef>
#include <functional>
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

// HTTP transport limits, for every client created afterwards.
struct HttpSettings {
  long connectTimeoutMs = 30000;
  long totalTimeoutMs = 180000;
  std::size_t maxBodyBytes = std::size_t{1} << 30;  // 1 GiB
};
void SetHttpSettings(const HttpSettings& settings);
HttpSettings GetHttpSettings();

// HTTP exchanges. While recording is on for a thread, every request that the platform's HTTP
// clients make on that thread is kept, in order, for the host to show what happened.
struct HttpExchange {
  std::string method;          // "GET" or "POST"
  std::string url;             // as requested, without user name and password
  long status = 0;             // HTTP status of the answer; 0 when none came
  int transportCode = 0;       // libcurl's code; 0 when the transfer completed
  std::string transportError;  // libcurl's text for that code
  long long ms = 0;
  long long bytesSent = 0;      // request body
  long long bytesReceived = 0;  // answer body, as libcurl counted it
  std::string bodyStart;        // a non-2xx answer: the first 2 KiB of its body
  std::string partial;          // the answer's "X-Advfilter-Partial" header, when it had one
  // Object resolution: the identifiers asked of the server and those it resolved.
  bool resolution = false;
  long long asked = 0;
  long long resolved = 0;
};
// Turns recording on or off for the calling thread; either way the records so far are dropped.
void RecordHttpExchanges(bool on);
// The exchanges recorded on the calling thread, in order.
std::vector<HttpExchange> RecordedHttpExchanges();

// A stand-in for the network, for tests and fuzzers that feed the module without a socket:
// while one is set, every HTTP request of every client is answered by it instead of going out.
// The answer goes through the same rules as one from the network (2xx only, the body cap); a
// negative result of the stand-in is a transfer that failed.
struct StandInRequest {
  bool post = false;
  std::string url;
  std::vector<std::string> headers;  // the header lines, without line ends
  std::string body;
};
struct StandInReply {
  int status = 200;
  std::string body;
};
using HttpStandIn = std::function<int(const StandInRequest&, StandInReply&)>;
// An empty function puts the network back.
void SetHttpStandIn(HttpStandIn standIn);

// Objects of the in-process session: they resolve without a server request.
void AddSessionObject(const VakPLMID& id);
void ClearSessionObjects();
VakPLMID FindSessionObject(std::string_view physicalId);
std::size_t SessionObjectCount();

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
void ClearLastOpening();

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

// Fault injection: operations of the platform that tests can count and fail.
// kCompletionParameters: the factory gives a null handle; kCreateErrorMonitor: no monitor is
// created; kGetRepository: no repository is found; kFindPath: the file search finds nothing;
// kReadFile: reading a JSON file fails (VakOmxJsonObject::LoadFromFilePath).
enum class Operation {
  kHttpGet,
  kHttpPost,
  kResolve,
  kAddElements,
  kCompleteAndOpen,
  kCompletionParameters,
  kCreateErrorMonitor,
  kGetRepository,
  kFindPath,
  kReadFile,
  kCount
};
// The n-th call of `op` from now on (1 is the next one) fails without doing anything; 0 turns
// the fault off.
void FailNthCall(Operation op, int n);
// Number of calls of `op` since the process started or ResetCallCounts.
int CallCount(Operation op);
void ResetCallCounts();

}  // namespace vakhost
