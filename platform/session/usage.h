// The usage service of the platform: records usage events and timed steps.
//
// An event is opened by BeginEvent, given its application identifier and texts by PushAppId
// and PushEvent, and recorded by EndEvent. A recorded event is appended to the usage log as one
// JSON line when the host has set a log (vakhost::SetUsageLog), and kept in memory for the host
// otherwise (vakhost::RecordedUsageEvents). Every operation is safe from any thread; a handle
// belongs to the object that opened it and is refused by every other.
#pragma once

#include <memory>
#include <optional>

#include "platform/data/strings.h"

class PemSysUsage {
 public:
  // `catalogName` names the catalogue of the events' texts; it is recorded with each event.
  explicit PemSysUsage(const VakUnicodeString& catalogName);
  virtual ~PemSysUsage();
  PemSysUsage(const PemSysUsage&) = delete;
  PemSysUsage& operator=(const PemSysUsage&) = delete;

  // Opens an event and writes its handle into *handle. Its begin time is now.
  int BeginEvent(void** handle);
  // Attaches the application identifier to the open event.
  int PushAppId(void* handle, const VakUnicodeString& appId);
  // Attaches the four texts to the open event, without a number or with one.
  int PushEvent(void* handle, const VakUnicodeString& text1, const VakUnicodeString& text2,
                const VakUnicodeString& text3, const VakUnicodeString& text4);
  int PushEvent(void* handle, const VakUnicodeString& text1, long long number,
                const VakUnicodeString& text2, const VakUnicodeString& text3,
                const VakUnicodeString& text4);
  // Closes and records the event and sets *handle to null. `durationMs` is the event's
  // duration as the caller measured it, or negative to have it measured from BeginEvent. A
  // negative status, and *handle unchanged, for a handle that is not an open event of this
  // object; a negative status with the event kept in memory when the log cannot be written.
  int EndEvent(void** handle, long long durationMs);
  // Drops an open event without recording it and sets *handle to null; a negative status, and
  // *handle unchanged, for a handle that is not an open event of this object.
  int DiscardEvent(void** handle);

 private:
  struct Impl;
  struct OpenEvent;
  int Begin(void** handle);
  // The texts of the open event, and its number when one is given.
  int Push(void* handle, const VakUnicodeString& text1, std::optional<long long> number,
           const VakUnicodeString& text2, const VakUnicodeString& text3,
           const VakUnicodeString& text4);
  // The open event of *handle, taken out of the open ones (*handle set to null); null when none.
  std::unique_ptr<OpenEvent> TakeOpen(void** handle);
  int Close(std::unique_ptr<OpenEvent> event, long long durationMs);
  std::unique_ptr<Impl> impl_;
};
