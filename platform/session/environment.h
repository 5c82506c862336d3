// Process environment.
#pragma once

// The variable's value, or null when it is not defined (an empty value is not null).
const char* VakGetEnv(const char* name);
// Status 0 and *value set when the variable is defined; a negative status otherwise.
int VakGetEnvValue(const char* name, const char** value);
