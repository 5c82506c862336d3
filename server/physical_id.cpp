/*
 * Turns a seed into an identifier by hashing it twice from different starting values and printing
 * both 64-bit results, and checks a text for that form, lower-case digits refused.
 */
#include "server/physical_id.h"

#include <cstdint>
#include <cstdio>

namespace refserver {

namespace {

// 64-bit FNV-1a followed by a final mix, so that close seeds give unrelated identifiers.
std::uint64_t Hash(std::string_view text, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::string MakePhysicalId(std::string_view seed) {
  // Each half is zero-padded to 16 digits, so the text has 32 characters whatever the hashes; the
  // last place holds snprintf's terminator.
  char text[33];
  std::snprintf(text, sizeof text, "%016llX%016llX",
                static_cast<unsigned long long>(Hash(seed, 0xCBF29CE484222325ULL)),
                static_cast<unsigned long long>(Hash(seed, 0x84222325CBF29CE4ULL)));
  return std::string(text, 32);
}

bool IsPhysicalId(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace refserver
