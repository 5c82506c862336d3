// Small texts that every format writes the same way.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace advfilter_cli {

// "1 path", "2 paths".
inline std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A result code as "0x" and 8 upper-case hex digits (the document's "rc_hex").
inline std::string RcHex(int rc) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<std::uint32_t>(rc));
  return hex;
}

}  // namespace advfilter_cli
