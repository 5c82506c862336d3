// Message catalogues: texts for message keys, read from resource files.
//
// Catalogue NAME is the JSON object of "NAME.json" in a "msg" folder of resources, searched in
// "<dir>/resources/msg" for each directory of "VakInstallPath", then in "<dir>/msg" for each
// directory given by vakhost::SetResourceDirectories, then in the program's installed resources
// and in the resources of the source tree it was built from. The first file found is the
// catalogue for the life of the process. A text may hold {1} to {9}, replaced by parameters.
#pragma once

#include "platform/data/strings.h"

class VakMsgCatalog {
 public:
  // The text of `key` with its parameters inserted. A key that the catalogue lacks gives
  // `defaultMessage`, or, when that is empty, the key followed by its parameters.
  static VakUnicodeString BuildMessage(const char* catalog, const char* key,
                                       const VakUnicodeString* parameters, int count,
                                       const VakUnicodeString& defaultMessage, void* reserved);
  // The raw text of `key`; false when the catalogue or the key is missing.
  static bool GetText(const char* catalog, const char* key, VakUnicodeString& text);
};
