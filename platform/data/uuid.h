// Universally unique identifiers, for objects that the platform creates on request.
#pragma once

#include <array>
#include <cstdint>

#include "platform/data/strings.h"

class VakUuid {
 public:
  // A new random (version 4) identifier.
  VakUuid();
  bool operator==(const VakUuid& other) const = default;
  // The canonical 8-4-4-4-12 lower-case hexadecimal text.
  VakUnicodeString ToString() const;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};
