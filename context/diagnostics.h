// Diagnostics shared by the module's operations: the debug level, timing blocks and failure
// reports. Internal to the module.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/strings.h"
#include "platform/session/error_monitor.h"

namespace oru_detail {

// The catalogue of every message key the module reports.
inline constexpr const char kCatalog[] = "OruStrRefinementServices";
// The severity of every report.
inline constexpr int kSeverity = 2;

// Reads the module debug level from "DEBUG_AdvFilter" on the first call of the process; later
// calls return at once. Concurrent first callers wait until the level is final.
void InitDebug();
// The module debug level: -1 until it has been read, then 0 or more for the life of the process.
int DebugLevel();
inline bool DebugAtLeast(int n) { return DebugLevel() >= n; }

// The dump lines of level 2 or more: `format` with one "%s" (or "%d") conversion.
void Dump(const char* format, const char* text);
void Dump(const char* format, int value);
// The same with a JSON document's text, which is written only when the line is.
void DumpJson(const char* format, const VakOmxJsonObject& document);
void DumpJson(const char* format, const VakOmxJsonArray& document);

// Where a public operation is: the number of the step under way and its fixed failure text.
struct Step {
  int number;
  const char* failureText;
  void Enter(int n, const char* text) noexcept {
    number = n;
    failureText = text;
  }
};

// Writes the four lines of a timing block for `label`, measured since `timer` was reset. The
// caller decides whether the block's gate is open.
void TimingBlock(const char* label, unsigned int timer);

// The report of a step-numbered site: " ==> OPERATION / TEXT" on standard output, then the key
// with the step number into the monitor when there is one.
// Neither report throws: a report that cannot be made whole (memory) is left unfinished.
void FailureReport(const char* operation, const Step& step, const char* key,
                   VakIAdpErrorMonitor* monitor) noexcept;

void FailureReport(const char* operation, const VakString& failureText, int step, const char* key,
                   VakIAdpErrorMonitor* monitor) noexcept;

// A report into the monitor alone (when there is one), with a text parameter.
void ReportError(const char* key, const VakUnicodeString& parameter,
                 VakIAdpErrorMonitor* monitor) noexcept;
// The same with the empty parameter.
void ReportError(const char* key, VakIAdpErrorMonitor* monitor) noexcept;

// Runs `body`, an operation's work that returns its result code; an exception (an allocation
// that failed) ends it with VAK_E_FAIL instead, so that none leaves a public operation.
template <class Body>
int NoThrow(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return static_cast<int>(0x80004005u);
  }
}

// One line per resolved entry of a resolution table, numbered by the entry's position in the
// table (unresolved entries count too, so numbers can be skipped).
void TraceResolvedEntries(const VakPLMIDTable& table);

// Writes `text` to standard output unchanged.
void Print(const char* text);

// The open trace switch rule: the value of "DEBUG_AdvFilter" when defined, else that of
// "DEBUG_Open_AdvFilter"; null when neither is. Each owner keeps its own copy.
const char* ReadOpenTraceSwitch();

}  // namespace oru_detail
