// The filter settings as read from the installation directories. Internal to the module.
#pragma once

#include "platform/data/json.h"

namespace oru_detail {

// Searches the installation directories of "VakInstallPath" for the settings file, loads the
// first usable one into `settings` and completes it with the built-in exclusion lists, or falls
// back to the built-in settings. `trace` switches the lines that show the search. Every call
// reads the files again; GetSettings keeps the first result for the life of the module.
void FillSettings(VakOmxJsonObject& settings, bool trace);

// The settings of the module, read by the first call of the process and kept: the trace switch
// is "DEBUG_AdvFilter_Settings", else "DEBUG_AdvFilter" (presence only).
VakOmxJsonObject GetSettings();

}  // namespace oru_detail
