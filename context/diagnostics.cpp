/*
 * Keeps the process-wide debug level and writes the module's dump, timing and failure lines to
 * standard output, and its error keys to the caller's monitor. InitDebug has to run first: until
 * then the level fails every DebugAtLeast test for 0 or more, so the dumps stay silent. Failure
 * reports do not look at the level.
 */
#include "context/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/session/environment.h"
#include "platform/session/timers.h"

namespace {

std::atomic<int> g_debugLevel{-1};

}  // namespace

namespace oru_detail {

void InitDebug() {
  // The acquire load pairs with the release store below, so later callers skip the once flag
  // altogether.
  if (g_debugLevel.load(std::memory_order_acquire) != -1) return;
  // Concurrent first callers wait here; the level is published only once it is final.
  static std::once_flag once;
  std::call_once(once, [] {
    int level = 0;
    const char* value = nullptr;
    // Any status but 0 leaves the level at 0; a value of "2" turns the dumps on.
    if (VakGetEnvValue("DEBUG_AdvFilter", &value) == 0) {
      VakUnicodeString(value).ConvertToNum(&level, "%d");
      // A negative level would be mistaken for the unread mark: "-1" would keep the early return
      // above from ever being taken.
      if (level < 0) level = 0;
    }
    g_debugLevel.store(level, std::memory_order_release);
  });
}

// The format goes straight to printf, so its conversion must match the overload. One without a
// conversion, as in Dump("\n", ""), also works, since printf ignores surplus arguments.
void Dump(const char* format, const char* text) {
  if (!DebugAtLeast(2)) return;
  std::printf(format, text);  // NOLINT: formats are the module's own texts
}

void Dump(const char* format, int value) {
  if (!DebugAtLeast(2)) return;
  std::printf(format, value);  // NOLINT
}

void DumpJson(const char* format, const VakOmxJsonObject& document) {
  // Dump tests the level again, but only after its arguments are built; this test spares the
  // serialisation when nothing is printed.
  if (DebugAtLeast(2)) Dump(format, document.ToString().ConvertToChar());
}

void DumpJson(const char* format, const VakOmxJsonArray& document) {
  if (DebugAtLeast(2)) Dump(format, document.ToString().ConvertToChar());
}

int DebugLevel() { return g_debugLevel.load(std::memory_order_acquire); }

void TimingBlock(const char* label, unsigned int timer) {
  int cpu = 0;
  int elapsed = 0;
  VakGetTimes(timer, &cpu, &elapsed);
  std::printf("==========[ PERFO ]=====[ %s ]==========\n", label);
  std::printf("     CPU time (ms) = %d \n", cpu);
  std::printf(" Elapsed time (ms) = %d \n", elapsed);
  std::printf("====================================================================\n");
}

void FailureReport(const char* operation, const Step& step, const char* key,
                   VakIAdpErrorMonitor* monitor) noexcept {
  // The line is written as one string, so that lines of concurrent calls do not mix; it needs
  // no allocation.
  char line[256];
  // snprintf cuts a longer line to 255 characters and the terminator.
  std::snprintf(line, sizeof line, " ==> %s / %s\n", operation, step.failureText);
  Print(line);
  // The printed line comes before this test, so a caller without a monitor still gets it.
  if (!monitor) return;
  // The function is noexcept: an exception that escaped here would end the process.
  try {
    VakUnicodeString parameter;
    parameter.BuildFromNum(step.number, "%d");
    monitor->AddError(key, kCatalog, parameter, kSeverity, nullptr);
  } catch (...) {
  }
}

void FailureReport(const char* operation, const VakString& failureText, int step, const char* key,
                   VakIAdpErrorMonitor* monitor) noexcept {
  // The temporary Step only borrows the text, which the caller's string keeps alive during the
  // call.
  FailureReport(operation, Step{step, failureText.ConvertToChar()}, key, monitor);
}

void ReportError(const char* key, const VakUnicodeString& parameter,
                 VakIAdpErrorMonitor* monitor) noexcept {
  if (!monitor) return;
  try {
    monitor->AddError(key, kCatalog, parameter, kSeverity, nullptr);
  } catch (...) {
  }
}

void ReportError(const char* key, VakIAdpErrorMonitor* monitor) noexcept {
  if (!monitor) return;
  try {
    // The empty parameter is built inside the try, so a failure to construct it is swallowed too.
    monitor->AddError(key, kCatalog, VakUnicodeString(), kSeverity, nullptr);
  } catch (...) {
  }
}

void TraceResolvedEntries(const VakPLMIDTable& table) {
  int position = 0;
  for (const auto& [key, value] : table) {
    // Counted before the null test: with the second of three entries unresolved, the lines are
    // numbered 1 and 3.
    ++position;
    if (value == VakPLMID_Null) continue;
    VakIAdpIdentificator* session = nullptr;
    const int status = VakPLMID::GetAdpIdentificatorFromPLMID(value, session);
    std::printf("plmidAny(%d) = %s (isValid = %d,  success= %d)\n", position,
                key.ToString().ConvertToChar(), session ? 1 : 0, status >= 0 ? 1 : 0);
    // The interface pointer is needed only for the trace, so its reference is given back at once.
    if (session) session->Release();
  }
}

// fputs rather than printf: a '%' in the text stays literal, and no newline is added.
void Print(const char* text) { std::fputs(text, stdout); }

const char* ReadOpenTraceSwitch() {
  if (const char* v = VakGetEnv("DEBUG_AdvFilter")) return v;
  return VakGetEnv("DEBUG_Open_AdvFilter");
}

}  // namespace oru_detail
