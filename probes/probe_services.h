// Usage and performance probes through the platform's usage service. Internal to the module.
#pragma once

#include <mutex>

#include "platform/data/collections.h"
#include "platform/data/strings.h"

class PemSysUsage;

namespace oru_detail {

// What the probes keep for the life of the module: the usage service object (created by the
// first probe), the open performance events by step name, and the lock held over every
// find-and-change of those events.
struct ProbeState {
  PemSysUsage*& usage;
  VakOmxOHMap<VakUnicodeString, void*>& steps;
  std::mutex& stepsMutex;
};

// Records one usage event at once (with `number` unless it is 0).
void AddUsageProbe(const ProbeState& state, const VakUnicodeString& appId,
                   const VakUnicodeString& text1, const VakUnicodeString& text2,
                   const VakUnicodeString& text3, const VakUnicodeString& text4, long long number);
// Opens an event for `step`; a step already open keeps its first event.
void StartPerfoProbe(const ProbeState& state, const VakUnicodeString& appId,
                     const VakUnicodeString& text1, const VakUnicodeString& text2,
                     const VakUnicodeString& text3, const VakUnicodeString& text4,
                     const VakUnicodeString& step);
// Ends and records the open event of `step`; nothing when it is not open.
void EndPerfoProbe(const ProbeState& state, const VakUnicodeString& step);

}  // namespace oru_detail
