// Usage and performance probes, recorded through the platform's usage service.

#include "probes/probe_services.h"

#include <mutex>

#include "platform/session/usage.h"

namespace {

const VakUnicodeString g_probeCatalog("AdvFilterProbes.json");

// Creates the usage service object once per process. A creation that throws leaves the flag
// not done, so that a later call tries again.
PemSysUsage* Usage(PemSysUsage*& usage) {
  static std::once_flag created;
  try {
    std::call_once(created, [&usage] { usage = new PemSysUsage(g_probeCatalog); });
  } catch (...) {
    return nullptr;
  }
  return usage;
}

// Begins an event of the application with its four texts, and with the number when it is not 0.
void* BeginEvent(PemSysUsage& usage, const VakUnicodeString& appId, const VakUnicodeString& text1,
                 const VakUnicodeString& text2, const VakUnicodeString& text3,
                 const VakUnicodeString& text4, long long number) {
  void* handle = nullptr;
  usage.BeginEvent(&handle);
  usage.PushAppId(handle, appId);
  if (number == 0) {
    usage.PushEvent(handle, text1, text2, text3, text4);
  } else {
    usage.PushEvent(handle, text1, number, text2, text3, text4);
  }
  return handle;
}

}  // namespace

namespace oru_detail {

// A probe never fails its caller, not even for want of memory: what throws is dropped.

void AddUsageProbe(const ProbeState& state, const VakUnicodeString& appId,
                   const VakUnicodeString& text1, const VakUnicodeString& text2,
                   const VakUnicodeString& text3, const VakUnicodeString& text4, long long number) {
  try {
    PemSysUsage* usage = Usage(state.usage);
    if (!usage) return;
    void* handle = BeginEvent(*usage, appId, text1, text2, text3, text4, number);
    usage->EndEvent(&handle, -1);
  } catch (...) {
  }
}

// All or nothing: the step is stored with its event, texts pushed; or, when anything fails on the
// way (memory included), no event of this call is left open and the map is as it was.
void StartPerfoProbe(const ProbeState& state, const VakUnicodeString& appId,
                     const VakUnicodeString& text1, const VakUnicodeString& text2,
                     const VakUnicodeString& text3, const VakUnicodeString& text4,
                     const VakUnicodeString& step) {
  PemSysUsage* usage = nullptr;
  void* handle = nullptr;
  try {
    usage = Usage(state.usage);
    if (!usage) return;
    if (usage->BeginEvent(&handle) < 0 || !handle) return;
    if (usage->PushAppId(handle, appId) < 0 ||
        usage->PushEvent(handle, text1, text2, text3, text4) < 0) {
      usage->DiscardEvent(&handle);
      return;
    }
    {
      // Insert changes nothing when it fails.
      std::lock_guard lock(state.stepsMutex);
      if (!state.steps.Locate(step)) {
        state.steps.Insert(step, handle);
        return;
      }
    }
    // The step is still open under its first start, which keeps it: this event is ended at once
    // so that it is recorded and does not stay open for ever.
    usage->EndEvent(&handle, -1);
  } catch (...) {
    if (usage && handle) usage->DiscardEvent(&handle);
  }
}

void EndPerfoProbe(const ProbeState& state, const VakUnicodeString& step) {
  try {
    PemSysUsage* usage = Usage(state.usage);
    // The lock is held over the end of the event, so that two ends of one step cannot both end
    // its handle.
    std::lock_guard lock(state.stepsMutex);
    if (usage) {
      if (void* const* found = state.steps.Locate(step)) {
        void* handle = *found;
        usage->EndEvent(&handle, -1);
        if (!handle) state.steps.Remove(step);
      }
    }
    if (state.steps.Size() == 0) state.steps.RemoveAll();
  } catch (...) {
  }
}

}  // namespace oru_detail
