// Faults found by the fuzzers and not mended yet (fuzz/corpus/PENDING.md): while a flag is
// false, the targets do not check the rule that the fault breaks, so that fuzzing goes on.
#pragma once

#include <boost/json.hpp>
#include <cmath>
#include <string_view>

namespace advfilter_fuzz {

// Numbers beyond the range of a double (and a zero with a huge exponent) parse as infinities
// or NaN, which the JSON layer's writer (Boost.JSON's serializer) puts out as "Infinity" or
// "NaN": not JSON.
inline constexpr bool kWritesNonFiniteNumbersAsJson = false;

inline bool HoldsNonFinite(const boost::json::value& v) {
  if (v.is_double()) return !std::isfinite(v.get_double());
  if (v.is_array()) {
    for (const boost::json::value& e : v.get_array()) {
      if (HoldsNonFinite(e)) return true;
    }
  }
  if (v.is_object()) {
    for (const auto& m : v.get_object()) {
      if (HoldsNonFinite(m.value())) return true;
    }
  }
  return false;
}

// Whether the JSON text (nested up to 512 deep) holds a number that reads as non-finite.
inline bool HoldsNonFinite(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = 512;
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(text, ec, {}, options);
  return !ec && HoldsNonFinite(v);
}

}  // namespace advfilter_fuzz
