// The filter settings as read from the installation directories. Internal to the module.
#pragma once

#include "platform/data/json.h"

namespace oru_detail {

// Searches the installation directories of "VakInstallPath" for the settings file, loads the
// first usable one into `settings` and completes it with the built-in exclusion lists, or falls
// back to the built-in settings. `trace` switches the lines that show the search. Every call
// reads the files again; _GetSettings keeps the first result for the life of the module.
void FillSettings(VakOmxJsonObject& settings, bool trace);

}  // namespace oru_detail
