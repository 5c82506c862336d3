// Session arguments and the security context of the current connection.
#pragma once

#include "platform/data/strings.h"

// Status 0 and `value` set when the session argument exists (its value may be empty); a
// negative status otherwise. `count` and `index` are accepted for the platform's signature.
int PemSysTSGetArg(const char* name, int& count, int& index, VakSysTSUnicodeString& value);

class VakLyxNavConnectionServices {
 public:
  // The security context of the current connection, or the empty text when there is none.
  static int GetCurrentSecurityContext(VakUnicodeString& context);
};
