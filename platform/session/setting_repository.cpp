/*
 * Serves integer settings from JSON files in a configurable folder. GetRepository loads the file
 * and puts its content into an object kept by name in a process-wide registry, from which ReadAttr
 * then reads. The registry's mutex guards the folder and the map, and each repository's own mutex
 * guards its content; where both are needed, the registry's is taken first.
 */
#include "platform/session/setting_repository.h"

#include <boost/json.hpp>
#include <limits>
#include <map>
#include <memory>

#include "platform/data/faults.h"
#include "platform/data/json_int.h"
#include "platform/data/result.h"
#include "platform/session/session_seams.h"

// Every repository handed out, by name, and the settings folder.
struct SettingRepositories {
  std::mutex mutex;
  std::string directory;
  // The unique_ptr keeps each repository at a fixed address, and entries are not erased, so
  // pointers handed out stay valid.
  std::map<std::string, std::unique_ptr<VakSysSettingRepository>, std::less<>> byName;

  static SettingRepositories& Get() {
    static SettingRepositories repositories;
    return repositories;
  }
};

namespace {

// A repository name must name a file inside the folder, never a path out of it.
bool IsPlainName(std::string_view name) {
  // Refusing a leading dot rules out "." and ".." as well as names like ".x"; "a.b" is accepted.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

}  // namespace

namespace vakhost {

void SetSettingsDirectory(std::string_view directory) {
  auto& r = SettingRepositories::Get();
  std::lock_guard lock(r.mutex);
  r.directory = directory;
}

std::string SettingsDirectory() {
  auto& r = SettingRepositories::Get();
  std::lock_guard lock(r.mutex);
  return r.directory;
}

}  // namespace vakhost

VakSysSettingRepository* VakSysSettingRepository::GetRepository(const char* name, int /*mode*/) {
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kGetRepository)) return nullptr;
  if (!name || !IsPlainName(name)) return nullptr;
  auto& r = SettingRepositories::Get();
  std::lock_guard lock(r.mutex);
  if (r.directory.empty()) return nullptr;

  VakOmxJsonObject content;
  // Loaded into a local object first, so a failed read leaves the content of an earlier repository
  // of that name in place.
  if (content.LoadFromFilePath(VakOmxFilePath(r.directory + "/" + name + ".json")) < 0) {
    return nullptr;
  }
  auto it = r.byName.find(std::string_view(name));
  if (it == r.byName.end()) {
    it = r.byName
             .emplace(name, std::unique_ptr<VakSysSettingRepository>(new VakSysSettingRepository))
             .first;
  }
  VakSysSettingRepository& repository = *it->second;
  // Waits for a ReadAttr in progress on another thread, so the content is not replaced while it is
  // being read.
  std::lock_guard contentLock(repository.mutex_);
  // Pointers handed out earlier for this name see the new content too.
  repository.content_ = std::move(content);
  return &repository;
}

int VakSysSettingRepository::ReadAttr(const char* attribute, int* values, int count) const {
  if (!attribute || !values || count <= 0) return 0;
  std::lock_guard lock(mutex_);
  const boost::json::value* v = content_.Native().if_contains(attribute);
  if (!v) return 0;
  // A single value counts as one integer read, or none when it does not convert.
  if (!v->is_array()) return vak_detail::JsonToInt(*v, values[0]) ? 1 : 0;
  int read = 0;
  for (const boost::json::value& element : v->get_array()) {
    if (read == count) break;
    int value = 0;
    // Stops at the first element that is no integer: 4, 5, "x", 6 gives 2 values. The local
    // variable keeps a failed conversion away from the caller's array.
    if (!vak_detail::JsonToInt(element, value)) break;
    values[read++] = value;
  }
  return read;
}
