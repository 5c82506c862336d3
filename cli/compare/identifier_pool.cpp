#include "cli/compare/identifier_pool.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/data/plmid.h"

namespace advfilter_cli::compare {

namespace {

constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{16} << 20;

std::uint32_t Hash32(std::string_view text) {
  return static_cast<std::uint32_t>(vak_detail::HashPhysicalId(text));
}

std::uint32_t Mix(std::uint32_t seed, std::uint32_t value) {
  std::uint64_t h = (std::uint64_t{seed} << 32 | value) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::uint32_t>(h >> 32);
}

// Open addressing over numbered entries: a slot holds the entry's hash and its number + 1.
// `equal(number)` tells whether entry `number` is the one looked for.
template <class Equal>
std::uint32_t Find(const std::vector<std::uint64_t>& slots, std::uint32_t hash, Equal&& equal,
                   std::size_t& at) {
  const std::size_t mask = slots.size() - 1;
  for (at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots[at];
    if (slot == 0) return UINT32_MAX;
    if (static_cast<std::uint32_t>(slot >> 32) == hash) {
      const auto number = static_cast<std::uint32_t>(slot) - 1;
      if (equal(number)) return number;
    }
  }
}

bool NeedsRehash(const std::vector<std::uint64_t>& slots, std::size_t entries) {
  return (entries + 1) * 10 > slots.size() * 7;
}

bool NamesInstance(std::string_view type) {
  constexpr std::string_view kSuffix = "instance";
  if (type.size() < kSuffix.size()) return false;
  const std::string_view end = type.substr(type.size() - kSuffix.size());
  return std::equal(end.begin(), end.end(), kSuffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

void Rehash(std::vector<std::uint64_t>& slots) {
  std::vector<std::uint64_t> larger(std::max<std::size_t>(slots.size() * 2, 1024), 0);
  const std::size_t mask = larger.size() - 1;
  for (const std::uint64_t slot : slots) {
    if (slot == 0) continue;
    std::size_t at = (slot >> 32) & mask;
    while (larger[at] != 0) at = (at + 1) & mask;
    larger[at] = slot;
  }
  slots.swap(larger);
}

std::string_view TextTable::Text(std::uint32_t number) const {
  const auto* p = reinterpret_cast<const unsigned char*>(starts_[number]);
  std::size_t length = p[0];
  std::size_t header = 1;
  if (length == 0xff) {
    std::uint32_t long_length = 0;
    std::memcpy(&long_length, p + 1, 4);
    length = long_length;
    header = 5;
  }
  return {reinterpret_cast<const char*>(p + header), length};
}

void TextTable::Grow() {
  blockSize_ = std::min(blockSize_ == 0 ? kFirstBlock : blockSize_ * 2, kLargestBlock);
  blocks_.push_back(std::make_unique<char[]>(blockSize_));
  blockUsed_ = 0;
}

std::uint32_t TextTable::Intern(std::string_view text) {
  if (slots_.empty()) Rehash(slots_);
  const std::uint32_t hash = Hash32(text);
  std::size_t at = 0;
  const std::uint32_t found = Find(
      slots_, hash, [&](std::uint32_t n) { return Text(n) == text; }, at);
  if (found != UINT32_MAX) return found;

  const std::size_t header = text.size() < 0xff ? 1 : 5;
  const std::size_t need = header + text.size();
  char* p = nullptr;
  if (need > kLargestBlock / 4) {  // a long text gets a block of its own
    p = own_.emplace_back(std::make_unique<char[]>(need)).get();
  } else {
    if (blocks_.empty() || blockSize_ - blockUsed_ < need) Grow();
    p = blocks_.back().get() + blockUsed_;
    blockUsed_ += need;
  }
  if (header == 1) {
    p[0] = static_cast<char>(text.size());
  } else {
    p[0] = static_cast<char>(0xff);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(p + 1, &length, 4);
  }
  std::memcpy(p + header, text.data(), text.size());
  starts_.push_back(p);
  const auto number = static_cast<std::uint32_t>(starts_.size() - 1);
  slots_[at] = std::uint64_t{hash} << 32 | (number + 1);
  if (NeedsRehash(slots_, starts_.size())) Rehash(slots_);
  return number;
}

IdentifierPool::IdentifierPool() {
  // Element 0, the null identifier: no physical identifier, type, name or attribute.
  const std::uint32_t empty = texts_.Intern("");
  instanceType_.push_back(0);
  setStarts_ = {0, 0};
  elements_.push_back({physicalIds_.Intern(""), empty, empty, 0, false});
  Rehash(slots_);
}

std::uint32_t IdentifierPool::InternAttributes(std::span<const AttributeView> attributes) {
  if (attributes.empty()) return 0;
  given_.clear();
  for (const AttributeView& a : attributes) {
    given_.push_back({texts_.Intern(a.name), texts_.Intern(a.value)});
  }
  std::sort(given_.begin(), given_.end(), [this](AttributeNumbers x, AttributeNumbers y) {
    return texts_.Text(x.name) < texts_.Text(y.name);
  });
  std::uint32_t hash = 0x51ED270Bu;
  for (const AttributeNumbers& a : given_) hash = Mix(Mix(hash, a.name), a.value);
  if (setSlots_.empty()) Rehash(setSlots_);
  std::size_t at = 0;
  const std::uint32_t found = Find(
      setSlots_, hash,
      [&](std::uint32_t n) {
        const std::uint32_t set = n + 1;
        return setStarts_[set + 1] - setStarts_[set] == given_.size() &&
               std::equal(given_.begin(), given_.end(), attributeNumbers_.begin() + setStarts_[set],
                          [](AttributeNumbers x, AttributeNumbers y) {
                            return x.name == y.name && x.value == y.value;
                          });
      },
      at);
  if (found != UINT32_MAX) return found + 1;
  attributeNumbers_.insert(attributeNumbers_.end(), given_.begin(), given_.end());
  setStarts_.push_back(static_cast<std::uint32_t>(attributeNumbers_.size()));
  const auto sets = static_cast<std::uint32_t>(setStarts_.size() - 2);  // set 0 aside
  setSlots_[at] = std::uint64_t{hash} << 32 | sets;
  if (NeedsRehash(setSlots_, sets)) Rehash(setSlots_);
  return sets;
}

std::uint32_t IdentifierPool::Intern(std::string_view physicalId, std::string_view type,
                                     std::string_view name,
                                     std::span<const AttributeView> attributes) {
  const std::uint32_t set = InternAttributes(attributes);
  // Looked up by its texts first: a known identifier costs one probe of the elements and a
  // look at its texts, not one probe per table.
  const std::uint32_t hash = Mix(Mix(Mix(Hash32(physicalId), Hash32(type)), Hash32(name)), set);
  std::size_t at = 0;
  const std::uint32_t found = Find(
      slots_, hash,
      [&](std::uint32_t n) {
        const Element& e = elements_[n];
        return n != kNull && e.attributes == set && physicalIds_.Text(e.physicalId) == physicalId &&
               texts_.Text(e.name) == name && texts_.Text(e.type) == type;
      },
      at);
  if (found != UINT32_MAX) return found;
  const std::uint32_t id = physicalIds_.Intern(physicalId);
  const std::uint32_t typeNumber = texts_.Intern(type);
  if (typeNumber >= instanceType_.size()) instanceType_.resize(texts_.Size(), 2);
  if (instanceType_[typeNumber] == 2) instanceType_[typeNumber] = NamesInstance(type) ? 1 : 0;
  const std::uint32_t nameNumber = texts_.Intern(name);
  elements_.push_back({id, typeNumber, nameNumber, set, instanceType_[typeNumber] == 1});
  const auto number = static_cast<std::uint32_t>(elements_.size() - 1);
  slots_[at] = std::uint64_t{hash} << 32 | (number + 1);
  if (NeedsRehash(slots_, elements_.size())) Rehash(slots_);
  return number;
}

void Levels(const IdentifierPool& pool, PathList::View path, std::vector<Level>& levels) {
  levels.clear();
  std::uint32_t instance = Level::kNone;
  for (const std::uint32_t element : path) {
    if (pool.At(element).instance) {
      if (instance != Level::kNone) levels.push_back({instance, Level::kNone});
      instance = element;
      continue;
    }
    levels.push_back({element, instance});
    instance = Level::kNone;
  }
  if (instance != Level::kNone) levels.push_back({instance, Level::kNone});
}

}  // namespace advfilter_cli::compare
