// User setting repositories: named groups of attributes that the user's settings hold.
//
// Repository NAME is the JSON object of "NAME.json" in the settings folder
// (vakhost::SetSettingsDirectory); without the folder or the file there is no repository. An
// attribute is a member of that object: an integer, or an array of integers.
#pragma once

#include <mutex>
#include <string>

#include "platform/data/json.h"

class VakSysSettingRepository {
 public:
  // The repository, read afresh from its file, or null when there is none (no folder, no file,
  // a file that is not one JSON object, or a name that is not a plain file name). The platform
  // owns the repository; the pointer stays valid for the life of the process. `mode` is
  // accepted for the platform's signature.
  static VakSysSettingRepository* GetRepository(const char* name, int mode);

  // Reads up to `count` integers of the attribute into `values` and returns how many it read:
  // 1 for an integer attribute, the leading integers of an array attribute, 0 when the
  // attribute is missing or holds something else. `values` beyond those read are untouched.
  int ReadAttr(const char* attribute, int* values, int count) const;

  VakSysSettingRepository(const VakSysSettingRepository&) = delete;
  VakSysSettingRepository& operator=(const VakSysSettingRepository&) = delete;

 private:
  VakSysSettingRepository() = default;
  friend struct SettingRepositories;

  mutable std::mutex mutex_;
  VakOmxJsonObject content_;
};
