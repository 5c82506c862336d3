// The settings file reader, fed with any file content: whatever the file holds, the settings
// come out as an object whose "open" member has both exclusion lists.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "context/settings.h"
#include "fuzz/fuzz_target.h"

ADVFILTER_FUZZ_TARGET(settings) {
  static const std::string file = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "advfilter-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) advfilter_fuzz::Broken("a temporary folder");
    const std::filesystem::path folder = std::filesystem::path(pattern) / "resources" / "json";
    std::filesystem::create_directories(folder);
    // A first installation directory without the file, then the one with it.
    setenv("VakInstallPath", (pattern + "/none:" + pattern).c_str(), 1);
    return (folder / "OruAdvFilterSettings.json").string();
  }();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  VakOmxJsonObject settings;
  oru_detail::FillSettings(settings, (size > 0 && data[0] == ' '));
  ADVFILTER_FUZZ_CHECK(!settings.IsEmpty());
  VakOmxJsonObject open;
  ADVFILTER_FUZZ_CHECK(settings.GetJsonObject("open", open) >= 0);
  ADVFILTER_FUZZ_CHECK(open.OptJsonArray("ExcludedTypes").Length() > 0);
  ADVFILTER_FUZZ_CHECK(open.OptJsonArray("ExcludedRelations").Length() > 0);
  return 0;
}
