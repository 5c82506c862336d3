/*
 * Draws the sixteen bytes from one engine that is seeded once per process and guarded by a mutex,
 * then overwrites the bits that mark version and variant.
 */
#include "platform/data/uuid.h"

#include <mutex>
#include <random>

VakUuid::VakUuid() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < bytes_.size(); i += 8) {
      std::uint64_t r = engine();
      // One 64-bit draw fills eight bytes, lowest byte first.
      for (std::size_t j = 0; j < 8; ++j, r >>= 8) bytes_[i + j] = static_cast<std::uint8_t>(r);
    }
  }
  // Keeps the low four random bits: 0xAB becomes 0x4B.
  bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
  bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

VakUnicodeString VakUuid::ToString() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Hyphens before these bytes give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes_[i] >> 4];
    text += kHex[bytes_[i] & 0x0F];
  }
  return VakUnicodeString(std::move(text));
}
