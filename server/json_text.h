// JSON text written straight into a buffer, byte for byte as Boost.JSON's serializer writes the
// same values, so that a streamed answer equals the one serialised from a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace refserver {

// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);
// The most bytes that `text` of `n` bytes takes as a JSON string (every byte escaped as \u00XX).
constexpr std::size_t JsonStringBound(std::size_t n) { return 2 + 6 * n; }
// Writes `text` as a JSON string at `at`, which has room for JsonStringBound(text.size()) bytes;
// returns the end of what it wrote.
char* WriteJsonString(char* at, std::string_view text);
void AppendJsonNumber(std::string& out, std::uint64_t value);
inline void AppendJsonBool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace refserver
