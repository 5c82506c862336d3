// Physical identifiers of the reference server: 32 upper-case hexadecimal characters.
#pragma once

#include <string>
#include <string_view>

namespace refserver {

// A deterministic identifier derived from `seed`: the same seed always gives the same text.
std::string MakePhysicalId(std::string_view seed);

bool IsPhysicalId(std::string_view text);

}  // namespace refserver
