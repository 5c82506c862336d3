/*
 * Hashes just what VakPLMID::operator== compares: the physical identifier, or the components in
 * order, so equal identifiers get equal hashes; null gives 0.
 */
#include "platform/data/plmid_set.h"

#include <functional>
#include <string_view>

std::size_t VakPLMIDHash::operator()(const VakPLMID& id) const noexcept {
  const std::hash<std::string_view> hash;
  if (id.IsNull()) return 0;
  if (id.IsSimpleId()) return hash(id.PhysicalId());
  std::size_t h = 0x9E3779B97F4A7C15ull;
  for (const std::string& component : id.Components()) {
    h ^= hash(component) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  }
  return h;
}
