/*
 * Holds the process-wide session data in one static state behind one shared mutex. Lookups take
 * the lock shared and copy their results out, so callers keep no reference into the state; changes
 * take it exclusively. Objects are stored under their physical identifier, and FindSessionObjects
 * resolves a whole table of keys in groups under a single lock.
 */
#include "platform/session/session.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/data/collections.h"
#include "platform/data/result.h"
#include "platform/session/session_seams.h"
#include "platform/session/session_state.h"

namespace {

struct SessionState {
  std::shared_mutex mutex;
  // The transparent comparison lets a string_view be looked up without building a std::string.
  std::map<std::string, std::string, std::less<>> arguments;
  std::string securityContext;
  VakOmxOHMap<VakPLMID_Any, VakPLMID> objects;  // by physical identifier
  std::vector<std::string> resourceDirectories;
};

SessionState& State() {
  static SessionState state;
  return state;
}

}  // namespace

int PemSysTSGetArg(const char* name, int& /*count*/, int& /*index*/, VakSysTSUnicodeString& value) {
  if (!name) return VAK_E_INVALIDARG;
  auto& s = State();
  std::shared_lock lock(s.mutex);
  auto it = s.arguments.find(std::string_view(name));
  // The value is not touched here, so the status is what tells a missing argument from an empty
  // one.
  if (it == s.arguments.end()) return VAK_E_NOTFOUND;
  value = VakSysTSUnicodeString(it->second);
  return VAK_S_OK;
}

int VakLyxNavConnectionServices::GetCurrentSecurityContext(VakUnicodeString& context) {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  context = VakUnicodeString(s.securityContext);
  return VAK_S_OK;
}

namespace vakhost {

void SetSessionArgument(std::string_view name, std::string_view value) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.arguments.insert_or_assign(std::string(name), std::string(value));
}

void RemoveSessionArgument(std::string_view name) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  auto it = s.arguments.find(name);
  if (it != s.arguments.end()) s.arguments.erase(it);
}

void SetSecurityContext(std::string_view context) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.securityContext = context;
}

void AddSessionObject(const VakPLMID& id) {
  // Other identifiers are skipped silently, as the function has no status to return.
  if (!id.IsSimpleId()) return;
  auto& s = State();
  std::unique_lock lock(s.mutex);
  VakPLMID_Any key;
  key.FromView(id.PhysicalId());
  // Adding an object whose physical identifier is already known replaces the stored one and leaves
  // the count unchanged.
  if (VakPLMID* known = s.objects.Locate(key)) {
    *known = id;
  } else {
    s.objects.Insert(key, id);
  }
}

void ClearSessionObjects() {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.objects.RemoveAll();
}

VakPLMID FindSessionObject(std::string_view physicalId) {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  VakPLMID_Any key;
  key.FromView(physicalId);
  const VakPLMID* known = s.objects.Locate(key);
  // An unknown identifier gives a default-constructed VakPLMID.
  return known ? *known : VakPLMID();
}

std::size_t SessionObjectCount() {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  return static_cast<std::size_t>(s.objects.Size());
}

void SetResourceDirectories(std::vector<std::string> directories) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.resourceDirectories = std::move(directories);
}

std::vector<std::string> ResourceDirectories() {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  return s.resourceDirectories;
}

}  // namespace vakhost

namespace vak_detail {

void FindSessionObjects(const VakPLMIDTable& table, std::vector<VakPLMID>& known) {
  known.clear();
  auto& s = State();
  std::shared_lock lock(s.mutex);
  // Sized before the early return, so the result has one slot per table entry even when the
  // session holds no objects.
  known.resize(static_cast<std::size_t>(table.Size()));
  if (s.objects.Size() == 0) return;
  // A group of keys at a time, so that the lookups and the copies fetch their memory ahead.
  constexpr std::size_t kGroup = 16;
  VakPLMID_Any keys[kGroup];
  const VakPLMID* found[kGroup];
  std::size_t at = 0;
  std::size_t n = 0;
  // Resolves the first n keys and writes their results from slot `at` on. A table of 40 entries is
  // flushed as 16, 16 and 8 keys, with `at` being 0, 16 and 32, which keeps the results in table
  // order.
  auto flush = [&] {
    s.objects.LocateMany(keys, n, found);
    for (std::size_t k = 0; k < n; ++k) {
      // Overrides whatever the lookup gave for a key without a physical identifier.
      if (keys[k].PhysicalId().empty()) found[k] = nullptr;  // names no object
    }
    CopyHandles(found, n, known.data() + at);
    at += n;
    n = 0;
  };
  for (const auto& [key, value] : table) {
    keys[n++] = key;
    if (n == kGroup) flush();
  }
  // Handles the last group when it is not full, such as the 8 keys left of 40.
  if (n > 0) flush();
}

}  // namespace vak_detail
