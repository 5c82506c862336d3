/*
 * Turns a catalogue name and a message key into text. BuildMessage gets the raw text from GetText,
 * which asks Catalogue for the JSON object; that comes from a process-wide cache or from the first
 * candidate folder whose file loads. BuildMessage then fills in the parameters, or composes a
 * substitute when there is no text.
 */
#include "platform/session/msg_catalog.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/data/json.h"
#include "platform/session/environment.h"
#include "platform/session/files.h"
#include "platform/session/session_seams.h"

#ifndef ADVFILTER_BUILD_RESOURCES_DIR
#define ADVFILTER_BUILD_RESOURCES_DIR ""
#endif
#ifndef ADVFILTER_INSTALL_RESOURCES_RELDIR
#define ADVFILTER_INSTALL_RESOURCES_RELDIR "share/advfilter/resources"
#endif

namespace {

// The resources installed beside the running program: <prefix>/bin/.. + the data folder.
std::string InstalledResources() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Drops the program name and its folder: /opt/x/bin/prog gives /opt/x, to which the relative
  // data folder is added.
  return (exe.parent_path().parent_path() / ADVFILTER_INSTALL_RESOURCES_RELDIR).string();
}

// The order of the list is the search priority. It is built anew for each search, so changed
// directories count until the catalogue is loaded.
std::vector<std::string> CandidateFolders() {
  std::vector<std::string> folders;
  VakListValVakUnicodeString dirs;
  VakSysDecomposeConcatenatedPath(VakUnicodeString(VakGetEnv("VakInstallPath")), dirs);
  for (const auto& d : dirs) {
    folders.push_back(PemSysPath(d).Append("resources").Append("msg").ToString().str());
  }
  for (const auto& d : vakhost::ResourceDirectories()) {
    folders.push_back(PemSysPath(VakUnicodeString(d)).Append("msg").ToString().str());
  }
  const std::string installed = InstalledResources();
  if (!installed.empty()) folders.push_back(installed + "/msg");
  // The macro is a string literal, so this tests its first character; the empty default adds no
  // folder.
  if (*ADVFILTER_BUILD_RESOURCES_DIR) {
    folders.push_back(std::string(ADVFILTER_BUILD_RESOURCES_DIR) + "/msg");
  }
  return folders;
}

// A catalogue is kept once read; one that could not be found or read is searched for again by
// the next call, so that a passing failure does not take the texts away for good.
const VakOmxJsonObject* Catalogue(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, VakOmxJsonObject> loaded;
  // Held during the file search too, so two threads cannot load the same catalogue twice.
  std::lock_guard lock(mutex);
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    for (const auto& folder : CandidateFolders()) {
      const VakUnicodeString path = VakFindPath((name + ".json").c_str(), folder.c_str());
      if (path.IsEmpty()) continue;
      VakOmxJsonObject texts;
      // A file that is found but does not load does not end the search; the next folder is tried.
      if (texts.LoadFromFilePath(VakOmxFilePath(path.str())) >= 0) {
        it = loaded.emplace(name, std::move(texts)).first;
        break;
      }
    }
  }
  // The pointer is used after the lock is released. That works because entries are not erased or
  // replaced, and std::map does not move them when others are added.
  return it != loaded.end() ? &it->second : nullptr;
}

}  // namespace

bool VakMsgCatalog::GetText(const char* catalog, const char* key, VakUnicodeString& text) {
  if (!catalog || !key) return false;
  const VakOmxJsonObject* texts = Catalogue(catalog);
  if (!texts || !texts->Has(key)) return false;
  text = texts->OptString(key);
  return true;
}

VakUnicodeString VakMsgCatalog::BuildMessage(const char* catalog, const char* key,
                                             const VakUnicodeString* parameters, int count,
                                             const VakUnicodeString& defaultMessage,
                                             void* /*reserved*/) {
  VakUnicodeString text;
  if (!GetText(catalog, key, text)) {
    if (!defaultMessage.IsEmpty()) return defaultMessage;
    std::string fallback = key ? key : "";
    // Key K with parameters a and b gives "K (a, b)"; with null parameters or a count of 0 it
    // stays "K".
    for (int i = 0; parameters && i < count; ++i) {
      fallback += (i == 0 ? " (" : ", ") + parameters[i].str();
      if (i == count - 1) fallback += ")";
    }
    return VakUnicodeString(fallback);
  }
  std::string out;
  const std::string& t = text.str();
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Just one digit from 1 to 9 between braces is a placeholder; "{0}" and "{10}" are copied as
    // they stand. With two parameters, "{3}" is dropped from the text.
    if (t[i] == '{' && i + 2 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '9' && t[i + 2] == '}') {
      const int n = t[i + 1] - '1';
      if (parameters && n < count) out += parameters[n].str();
      // Together with the loop's own step this passes all three characters. Inserted text is not
      // scanned, so a "{1}" inside a parameter stays.
      i += 2;
      continue;
    }
    out += t[i];
  }
  return VakUnicodeString(std::move(out));
}
