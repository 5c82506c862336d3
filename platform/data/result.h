// Result codes of the platform and of the module: 32-bit status values, 0 or more for success,
// negative for failure.
#pragma once

#include <cstdint>

inline constexpr int VAK_S_OK = 0;
inline constexpr int VAK_E_FAIL = static_cast<int>(0x80004005u);
inline constexpr int VAK_E_INVALIDARG = static_cast<int>(0x80070057u);
// The platform's own failure codes, so that a caller can tell them apart in a report.
inline constexpr int VAK_E_NOTFOUND = static_cast<int>(0x80070490u);
inline constexpr int VAK_E_PARSE = static_cast<int>(0x8007000Du);
inline constexpr int VAK_E_HTTP = static_cast<int>(0x80072EE7u);
inline constexpr int VAK_E_INJECTED = static_cast<int>(0x8000FFFFu);

inline constexpr bool VakSucceeded(int rc) { return rc >= 0; }
inline constexpr bool VakFailed(int rc) { return rc < 0; }
