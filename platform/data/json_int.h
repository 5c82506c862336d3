// Internal to the platform: a JSON number read as a 32-bit integer.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <limits>

namespace vak_detail {

// True, with `out` set, when `v` is an integral number that fits in an int.
inline bool JsonToInt(const boost::json::value& v, int& out) {
  if (v.is_int64()) {
    const auto i = v.get_int64();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(i);
    return true;
  }
  if (v.is_uint64()) {
    const auto u = v.get_uint64();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(u);
    return true;
  }
  return false;
}

}  // namespace vak_detail
