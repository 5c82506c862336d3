/*
 * Keeps the session in one process-wide state: arguments, security context, HTTP settings, known
 * objects and resource directories. The vakhost functions fill it and the platform's services read
 * it, readers under a shared lock and writers under an exclusive one. Results leave as copies made
 * under the lock, so a later change can't affect them. The call counters for fault injection are
 * separate atomics outside that lock: FailNthCall arms a failure, and CountCallAndCheckFault
 * counts a call and reports whether it is the one to fail.
 */
#include "platform/session.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "platform/host.h"
#include "platform/host_state.h"
#include "platform/result.h"

namespace {

// Lets the object map be searched with a string_view, without making a string of it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

struct SessionState {
  std::shared_mutex mutex;
  std::map<std::string, std::string, std::less<>> arguments;
  std::string securityContext;
  vakhost::HttpSettings http;
  std::unordered_map<std::string, VakPLMID, TextHash, std::equal_to<>> objects;
  std::vector<std::string> resourceDirectories;
};

SessionState& State() {
  // Built on first use, so it is ready even for a caller that runs during static initialization.
  static SessionState state;
  return state;
}

// The enumerators index the arrays below, so kCount has to stay the last one.
constexpr std::size_t kOps = static_cast<std::size_t>(vakhost::Operation::kCount);
std::array<std::atomic<int>, kOps> g_calls{};
std::array<std::atomic<int>, kOps> g_failAt{};  // absolute call number that fails; 0: none

}  // namespace

int PemSysTSGetArg(const char* name, int& /*count*/, int& /*index*/, VakSysTSUnicodeString& value) {
  if (!name) return VAK_E_INVALIDARG;
  auto& s = State();
  std::shared_lock lock(s.mutex);
  auto it = s.arguments.find(std::string_view(name));
  // An unknown name leaves `value` as it was.
  if (it == s.arguments.end()) return VAK_E_NOTFOUND;
  value = VakSysTSUnicodeString(it->second);
  return VAK_S_OK;
}

// Succeeds even when no context was set; the text is then empty.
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
  // std::less<> lets find take the string_view directly, and erasing by iterator needs no key
  // string either. An unknown name is ignored.
  auto it = s.arguments.find(name);
  if (it != s.arguments.end()) s.arguments.erase(it);
}

void SetSecurityContext(std::string_view context) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.securityContext = context;
}

void SetHttpSettings(const HttpSettings& settings) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.http = settings;
}

HttpSettings GetHttpSettings() {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  return s.http;
}

void AddSessionObject(const VakPLMID& id) {
  // Null and composite identifiers have no physical id to serve as key, so they are skipped
  // without notice.
  if (!id.IsSimpleId()) return;
  auto& s = State();
  std::unique_lock lock(s.mutex);
  // A second object with the same physical id replaces the first, which also updates its type and
  // name.
  s.objects.insert_or_assign(std::string(id.PhysicalId()), id);
}

void ClearSessionObjects() {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.objects.clear();
}

VakPLMID FindSessionObject(std::string_view physicalId) {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  auto it = s.objects.find(physicalId);
  // The returned handle has its own reference, so it outlives a ClearSessionObjects by another
  // thread. An unknown id gives a null handle.
  return it == s.objects.end() ? VakPLMID() : it->second;
}

std::size_t SessionObjectCount() {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  return s.objects.size();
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

void FailNthCall(Operation op, int n) {
  const auto i = static_cast<std::size_t>(op);
  // `n` counts from now, while the stored number is absolute: after 5 calls, n = 2 stores 7, so
  // the next call passes and the one after it fails. Zero or a negative `n` disarms.
  g_failAt[i].store(n > 0 ? g_calls[i].load() + n : 0);
}

int CallCount(Operation op) { return g_calls[static_cast<std::size_t>(op)].load(); }

void ResetCallCounts() {
  for (std::size_t i = 0; i < kOps; ++i) {
    g_calls[i].store(0);
    // Cleared along with the count, because an armed 7 would otherwise hit the seventh call after
    // the reset.
    g_failAt[i].store(0);
  }
}

}  // namespace vakhost

namespace vak_detail {

// Fills `known` in step with the table's iteration order, with a null handle for each unknown
// entry: for A, X, B with only A and B registered it gives A, null, B. Callers can thus match the
// two by position. One lock spans the whole walk, so the answers belong to the same moment.
void FindSessionObjects(const VakPLMIDTable& table, std::vector<VakPLMID>& known) {
  known.clear();
  // Done before locking, so that this allocation doesn't hold up writers.
  known.reserve(static_cast<std::size_t>(table.Size()));
  auto& s = State();
  std::shared_lock lock(s.mutex);
  if (s.objects.empty()) {
    // With no objects registered, the null handles are made without walking the table.
    known.resize(static_cast<std::size_t>(table.Size()));
    return;
  }
  for (const auto& [key, value] : table) {
    // A key without a physical id counts as unknown and is not looked up.
    auto it = key.PhysicalId().empty() ? s.objects.end() : s.objects.find(key.PhysicalId());
    known.push_back(it == s.objects.end() ? VakPLMID() : it->second);
  }
}

bool CountCallAndCheckFault(vakhost::Operation op) {
  const auto i = static_cast<std::size_t>(op);
  // fetch_add returns the count before this call, so one is added to get this call's own number,
  // starting at 1. Concurrent calls get different numbers, so an armed failure strikes one call
  // and later ones pass.
  const int n = g_calls[i].fetch_add(1) + 1;
  const int failAt = g_failAt[i].load();
  return failAt != 0 && n == failAt;
}

}  // namespace vak_detail
