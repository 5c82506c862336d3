/*
 * Turns texts, attribute sets and whole identifiers into dense numbers, each found through a hash
 * table and stored once. Interning works from the inside out: the attributes are reduced to a set
 * number first, then the hash of the identifier's texts and that set finds or makes the element.
 * The hash tables give numbers, and a probe compares through the arrays those numbers index. A new
 * number therefore has to be followed by an append to its array in the same call, or later numbers
 * would point at the wrong entry.
 */
#include "cli/compare/identifier_pool.h"

#include <algorithm>
#include <cstring>

#include "cli/output/occurrence_model.h"
#include "platform/data/plmid.h"

namespace advfilter_cli::compare {

namespace {

constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{16} << 20;

std::uint32_t Hash32(std::string_view text) {
  return static_cast<std::uint32_t>(vak_detail::HashPhysicalId(text));
}

// The order of the arguments counts: seed and value fill different halves of the operand, so
// Mix(a, b) and Mix(b, a) generally differ. The high half is returned because multiplication
// carries bits upwards into it.
std::uint32_t Mix(std::uint32_t seed, std::uint32_t value) {
  std::uint64_t h = (std::uint64_t{seed} << 32 | value) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

std::string_view TextTable::Text(std::uint32_t number) const {
  const auto* p = reinterpret_cast<const unsigned char*>(starts_[number]);
  std::size_t length = p[0];
  std::size_t header = 1;
  // 255 in the first byte is a marker, not a length: the length follows in four bytes, copied out
  // because they need not be aligned.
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
  const std::size_t before = numbers_.Size();
  const std::uint32_t number =
      numbers_.Number(Hash32(text), [&](std::uint32_t n) { return Text(n) == text; });
  // An unchanged size means that the text was known. Otherwise `number` is the next one free,
  // equal to starts_.size() until the push at the end.
  if (numbers_.Size() == before) return number;

  // A text of 254 bytes takes 1 + 254 bytes; one of 255 takes 5 + 255, as its length would read as
  // the marker.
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
  starts_.push_back(p);  // text `number`
  return number;
}

IdentifierPool::IdentifierPool() {
  // Element 0, the null identifier: no physical identifier, type, name or attribute.
  const std::uint32_t empty = texts_.Intern("");
  instanceType_.push_back(0);
  // Two starts make set 0 the range [0, 0), so that Attributes() can read setStarts_[set + 1] for
  // the empty set too.
  setStarts_ = {0, 0};
  // Pushed without an entry in numbers_, so an identifier whose texts are all empty still gets a
  // number other than kNull.
  elements_.push_back({physicalIds_.Intern(""), empty, empty, 0, false});
}

std::uint32_t IdentifierPool::InternAttributes(std::span<const AttributeView> attributes) {
  if (attributes.empty()) return 0;
  given_.clear();
  for (const AttributeView& a : attributes) {
    given_.push_back({texts_.Intern(a.name), texts_.Intern(a.value)});
  }
  // Sorting by text gives the same attributes one order however they were given, so that hash and
  // comparison agree; it is also the order in which Attributes() returns them.
  std::sort(given_.begin(), given_.end(), [this](AttributeNumbers x, AttributeNumbers y) {
    return texts_.Text(x.name) < texts_.Text(y.name);
  });
  std::uint32_t hash = 0x51ED270Bu;
  for (const AttributeNumbers& a : given_) hash = Mix(Mix(hash, a.name), a.value);
  // Set N + 1 is number N of the table: the empty set is none of its.
  const std::size_t before = sets_.Size();
  const std::uint32_t number = sets_.Number(hash, [&](std::uint32_t n) {
    // With one set of two attributes stored, setStarts_ is {0, 0, 2}: number 0 is set 1, at [0,
    // 2).
    const std::uint32_t set = n + 1;
    return setStarts_[set + 1] - setStarts_[set] == given_.size() &&
           std::equal(given_.begin(), given_.end(), attributeNumbers_.begin() + setStarts_[set],
                      [](AttributeNumbers x, AttributeNumbers y) {
                        return x.name == y.name && x.value == y.value;
                      });
  });
  if (sets_.Size() != before) {
    attributeNumbers_.insert(attributeNumbers_.end(), given_.begin(), given_.end());
    setStarts_.push_back(static_cast<std::uint32_t>(attributeNumbers_.size()));
  }
  return number + 1;
}

std::uint32_t IdentifierPool::Intern(std::string_view physicalId, std::string_view type,
                                     std::string_view name,
                                     std::span<const AttributeView> attributes) {
  const std::uint32_t set = InternAttributes(attributes);
  // Looked up by its texts first: a known identifier costs one probe of the elements and a
  // look at its texts, not one probe per table.
  const std::uint32_t hash = Mix(Mix(Mix(Hash32(physicalId), Hash32(type)), Hash32(name)), set);
  // Element N + 1 is number N of the table: the null element is none of its.
  const std::size_t before = numbers_.Size();
  const std::uint32_t number = numbers_.Number(hash, [&](std::uint32_t n) {
    const Element& e = elements_[n + 1];
    return e.attributes == set && physicalIds_.Text(e.physicalId) == physicalId &&
           texts_.Text(e.name) == name && texts_.Text(e.type) == type;
  });
  if (numbers_.Size() == before) return number + 1;
  const std::uint32_t id = physicalIds_.Intern(physicalId);
  const std::uint32_t typeNumber = texts_.Intern(type);
  // New slots hold 2, not yet decided, because names and attribute texts share these numbers
  // without being types. NamesInstance thus runs once per distinct type.
  if (typeNumber >= instanceType_.size()) instanceType_.resize(texts_.Size(), 2);
  if (instanceType_[typeNumber] == 2) instanceType_[typeNumber] = NamesInstance(type) ? 1 : 0;
  const std::uint32_t nameNumber = texts_.Intern(name);
  elements_.push_back({id, typeNumber, nameNumber, set, instanceType_[typeNumber] == 1});
  return number + 1;
}

void Levels(const IdentifierPool& pool, PathList::View path, std::vector<Level>& levels) {
  // Cleared rather than replaced, so that a caller going through many paths reuses the room.
  levels.clear();
  ForEachLevel(
      path, [&pool](std::uint32_t element) { return pool.At(element).instance; },
      [&](const std::uint32_t& object, const std::uint32_t* instance) {
        levels.push_back({object, instance ? *instance : Level::kNone});
      });
}

}  // namespace advfilter_cli::compare
