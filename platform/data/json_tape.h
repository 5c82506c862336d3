// Internal to the platform: the compact read-only form of parsed JSON text.
//
// A tape of 64-bit words in document order, the kind in the top byte of each word:
//   null, true, false, string   one word (a string's payload is the place of its bytes)
//   small integer               one word: an integer of 56 bits in two's complement
//   int64, uint64, double       two words, the second holding the number's bits
//   object                      the word past its end, then the member count, then per member
//                               a key word and the value
//   array                       the word past its end, then the element count, then 0 when every
//                               element is one word, else 1 + where the elements' positions start
//                               in `offsets`; then the elements
//   empty object or array       one word: the word past its end, which is the next one
// A string is read in place when the tape may refer to the parsed text (its payload then holds the
// length and the place of its bytes there); otherwise, or when it held escapes or is long, its
// bytes are stored once, as a 64-bit length and the bytes, in chunks that never move. Positions,
// counts, lengths and places are 40 bits or more: a text of several gigabytes is held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vak_detail {

enum class TapeKind : std::uint8_t {
  kNull,
  kTrue,
  kFalse,
  kString,
  kInt64,
  kUint64,
  kDouble,
  kObject,
  kArray,
  kSmallInt
};

struct JsonTape {
  static constexpr unsigned kBlockBits = 16;  // words per block: 65536
  static constexpr std::size_t kBlockMask = (std::size_t{1} << kBlockBits) - 1;
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

  std::vector<std::unique_ptr<std::uint64_t[]>> blocks;
  std::size_t size = 0;
  std::vector<std::unique_ptr<char[]>> chunks;
  std::size_t chunkUsed = 0;
  std::size_t chunkCapacity = 0;
  std::vector<std::uint64_t> offsets;
  // The parsed text, for the strings read in place; `ownedSource` when the tape holds it.
  const char* source = nullptr;
  std::string ownedSource;

  // In the payload of a string read in place: the flag, the length above bit 40, the place below.
  static constexpr std::uint64_t kInPlace = std::uint64_t{1} << 55;
  static constexpr unsigned kPlaceBits = 40;
  static constexpr std::size_t kMaxInPlaceLength = (std::size_t{1} << 15) - 1;
  static constexpr std::size_t kMaxInPlaceOffset = (std::size_t{1} << kPlaceBits) - 1;
  static constexpr std::int64_t kSmallIntMin = -(std::int64_t{1} << 55);
  static constexpr std::int64_t kSmallIntMax = (std::int64_t{1} << 55) - 1;

  static TapeKind Kind(std::uint64_t word) { return static_cast<TapeKind>(word >> 56); }
  static std::uint64_t Payload(std::uint64_t word) { return word & ((std::uint64_t{1} << 56) - 1); }
  static std::uint64_t Word(TapeKind kind, std::uint64_t payload) {
    return (static_cast<std::uint64_t>(kind) << 56) | payload;
  }

  std::uint64_t At(std::size_t i) const { return blocks[i >> kBlockBits][i & kBlockMask]; }
  std::uint64_t& Ref(std::size_t i) { return blocks[i >> kBlockBits][i & kBlockMask]; }
  void Push(std::uint64_t word) {
    if ((size >> kBlockBits) == blocks.size()) {
      // Owned before the vector grows, so that a growth that fails frees it.
      std::unique_ptr<std::uint64_t[]> block(new std::uint64_t[kBlockMask + 1]);
      blocks.push_back(std::move(block));
    }
    blocks[size >> kBlockBits][size & kBlockMask] = word;
    ++size;
  }
  // Takes back the last word pushed.
  void Pop() { --size; }
  // Stores the bytes of a string; returns the payload of its word.
  std::uint64_t AddString(std::string_view text) {
    const std::size_t need = text.size() + 8;
    if (chunks.empty() || chunkCapacity - chunkUsed < need) {
      const std::size_t capacity = need > kChunkBytes ? need : kChunkBytes;
      std::unique_ptr<char[]> chunk(new char[capacity]);
      chunks.push_back(std::move(chunk));
      chunkCapacity = capacity;
      chunkUsed = 0;
    }
    char* at = chunks.back().get() + chunkUsed;
    const std::uint64_t length = text.size();
    std::memcpy(at, &length, 8);
    if (!text.empty()) std::memcpy(at + 8, text.data(), text.size());
    const std::uint64_t payload = (static_cast<std::uint64_t>(chunks.size() - 1) << 32) | chunkUsed;
    chunkUsed += need;
    return payload;
  }
  static std::uint64_t InPlacePayload(std::size_t offset, std::size_t length) {
    return kInPlace | (static_cast<std::uint64_t>(length) << kPlaceBits) | offset;
  }
  static std::uint64_t SmallIntWord(std::int64_t v) {
    return Word(TapeKind::kSmallInt,
                static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << 56) - 1));
  }
  static std::int64_t SmallInt(std::uint64_t word) {
    // Shifted up to the sign bit and back, the 56-bit value regains its sign.
    return static_cast<std::int64_t>(word << 8) >> 8;
  }
  std::string_view String(std::uint64_t word) const {
    const std::uint64_t payload = Payload(word);
    if ((payload & kInPlace) != 0) {
      return std::string_view(
          source + (payload & kMaxInPlaceOffset),
          static_cast<std::size_t>((payload >> kPlaceBits) & kMaxInPlaceLength));
    }
    // A chunk's strings start within its first kChunkBytes: their place fits in 32 bits.
    const char* at = chunks[payload >> 32].get() + (payload & 0xFFFFFFFFU);
    std::uint64_t length = 0;
    std::memcpy(&length, at, 8);
    return std::string_view(at + 8, static_cast<std::size_t>(length));
  }

  // The position after the value at `i`.
  std::size_t Next(std::size_t i) const {
    const std::uint64_t word = At(i);
    switch (Kind(word)) {
      case TapeKind::kObject:
      case TapeKind::kArray:
        return static_cast<std::size_t>(Payload(word));
      case TapeKind::kInt64:
      case TapeKind::kUint64:
      case TapeKind::kDouble:
        return i + 2;
      default:
        return i + 1;
    }
  }
  std::size_t Count(std::size_t node) const {
    if (Payload(At(node)) == node + 1) return 0;  // empty: one word
    return static_cast<std::size_t>(At(node + 1));
  }
  // The position of element `k` (from 0) of the non-empty array at `node`.
  std::size_t Element(std::size_t node, std::size_t k) const {
    const std::uint64_t index = At(node + 2);
    return index == 0 ? node + 3 + k
                      : static_cast<std::size_t>(offsets[static_cast<std::size_t>(index - 1) + k]);
  }
  // The position of the value of member `key` of the object at `node` (the last one when the
  // key is repeated, as the tree form keeps it), or 0 when there is none.
  std::size_t Member(std::size_t node, std::string_view key) const {
    std::size_t found = 0;
    std::size_t i = node + 2;
    const std::size_t n = Count(node);
    for (std::size_t m = 0; m < n; ++m) {
      if (String(At(i)) == key) found = i + 1;
      i = Next(i + 1);
    }
    return found;
  }
};

// Parses `text` into a tape; null when it is not one JSON document. The tape keeps its own copy
// of every string.
std::shared_ptr<const JsonTape> ParseTape(std::string_view text);
// The same, the tape reading its strings in `text`, which must outlive it.
std::shared_ptr<const JsonTape> ParseTapeInPlace(std::string_view text);
// The same, the tape taking `text` over.
std::shared_ptr<const JsonTape> ParseTapeOwning(std::string&& text);

}  // namespace vak_detail
