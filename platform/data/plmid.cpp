/*
 * Implements reference-counted identifier handles and a separate text key for lookup tables. A
 * handle holds one count on a cell, and the cell leads to an immutable record. A new record is
 * reached through its own cell, while PackHandles moves a batch to cells in a shared block, each
 * of which holds one count on its record's own cell. Reads go through Record(), so they work the
 * same with either kind of cell. Copying and dropping handles change only atomic counts, and the
 * last drop frees the record or the block.
 */
#include "platform/data/plmid.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/data/result.h"

namespace vak_detail {

// The reference count of one handle target and the record it names. kOwnCell: the cell heads its
// record; otherwise `slot` is the cell's place in its block.
struct PLMIDCell {
  static constexpr std::uint32_t kOwnCell = 0xFFFFFFFFU;
  // Starts at 1, the count of the handle being created, so the constructor from a cell does not
  // call Retain.
  std::atomic<int> refs{1};
  std::uint32_t slot = kOwnCell;
  const PLMIDData* record = nullptr;
};

struct PLMIDData {
  PLMIDCell cell;  // first: a record's own cell is the record's address
  bool simple = true;
  std::string physicalId;
  std::string type;
  std::string name;
  std::vector<std::string> components;
  std::unique_ptr<VakPLMIDAttributes> attributes;  // when resolution asked for some

  PLMIDData() { cell.record = this; }
};

// Cells of one batch, side by side after this header; freed when the last of them dies.
struct alignas(16) PLMIDBlock {
  // Counts the cells still in use, not the handles: a cell shared by five handles counts once
  // here.
  std::atomic<std::size_t> live;
  PLMIDCell* Cells() { return reinterpret_cast<PLMIDCell*>(this + 1); }
  static PLMIDBlock* Of(PLMIDCell* cell) {
    // Stepping back `slot` cells reaches the first cell, and one header further back is the block.
    // For slot 3, cell - 3 is Cells()[0].
    return reinterpret_cast<PLMIDBlock*>(cell - cell->slot) - 1;
  }
};
// The cells begin right after the header, so its size must keep them aligned.
static_assert(sizeof(PLMIDBlock) % alignof(PLMIDCell) == 0);

}  // namespace vak_detail

using vak_detail::PLMIDBlock;
using vak_detail::PLMIDCell;
using vak_detail::PLMIDData;

namespace {

void Retain(PLMIDCell* d) {
  // Relaxed order is enough: the caller copies from a handle that already holds a count, so the
  // cell cannot die meanwhile.
  if (d) d->refs.fetch_add(1, std::memory_order_relaxed);
}

void Drop(PLMIDCell* d) {
  // Acquire-release makes what other threads did through their handles visible to the thread that
  // drops the last one, before it frees anything.
  if (!d || d->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (d->slot == PLMIDCell::kOwnCell) {
    delete d->record;
    return;
  }
  // Read before the block's count goes down: once this cell gives up its share, the block, and `d`
  // with it, may be freed by this thread or another.
  PLMIDCell* const recordCell = const_cast<PLMIDCell*>(&d->record->cell);
  PLMIDBlock* const block = PLMIDBlock::Of(d);
  if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block->~PLMIDBlock();
    ::operator delete(block);
  }
  // Gives back the count that the block cell held on the record. The record's cell is its own, so
  // this recursion goes one level deep at most.
  Drop(recordCell);
}

const std::vector<std::string>& NoComponents() {
  static const std::vector<std::string> none;
  return none;
}

class SessionIdentificator final : public VakIAdpIdentificator {
 public:
  void Release() override { delete this; }
};

}  // namespace

namespace vak_detail {

// Nulls are skipped and take no slot: for {null, A, B, A} live is 3, the slots are 0, 1 and 2, and
// A gets two separate cells, each with its own count on A's record. The allocation comes before
// any handle is changed, so if it throws, the batch is as it was.
void PackHandles(VakPLMID* ids, std::size_t count) {
  std::size_t live = 0;
  for (std::size_t i = 0; i < count; ++i) live += ids[i].IsNull() ? 0 : 1;
  if (live == 0) return;
  if (live >= PLMIDCell::kOwnCell) return;  // slots would not fit: keep the handles as they are
  void* memory = ::operator new(sizeof(PLMIDBlock) + live * sizeof(PLMIDCell));
  auto* block = new (memory) PLMIDBlock{{live}};
  PLMIDCell* cells = block->Cells();
  std::uint32_t slot = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (ids[i].IsNull()) continue;
    const PLMIDData* record = ids[i].Record();
    PLMIDCell* cell = new (cells + slot) PLMIDCell;
    cell->slot = slot++;
    cell->record = record;
    if (ids[i].d_ == &record->cell) {
      ids[i].d_ = cell;  // the new cell takes over the handle's count on its record
    } else {
      // This handle sits in an earlier block. The record is retained first because the assignment
      // drops the old cell, which may hold the last count on the record.
      Retain(const_cast<PLMIDCell*>(&record->cell));
      ids[i] = VakPLMID(cell);
    }
  }
}

void CopyHandles(const VakPLMID* const* from, std::size_t count, VakPLMID* to) {
  // Each copy writes to a count, so the cells are fetched for writing (the 1). A pass of its own
  // lets the fetches overlap before the first copy waits on one. `to` must hold constructed
  // handles, since assignment drops what they held.
  for (std::size_t i = 0; i < count; ++i) {
    if (from[i] && from[i]->d_) __builtin_prefetch(from[i]->d_, 1);
  }
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i] ? *from[i] : VakPLMID();
}

}  // namespace vak_detail

const VakPLMID VakPLMID_Null;

const PLMIDData* VakPLMID::Record() const { return d_ ? d_->record : nullptr; }

VakPLMID::~VakPLMID() { Drop(d_); }
VakPLMID::VakPLMID(const VakPLMID& other) noexcept : d_(other.d_) { Retain(d_); }

// Assigning an identifier to itself finds the same cell and leaves it as it is.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
VakPLMID& VakPLMID::operator=(const VakPLMID& other) noexcept {
  if (d_ != other.d_) {
    Retain(other.d_);
    Drop(d_);
    d_ = other.d_;
  }
  return *this;
}

VakPLMID& VakPLMID::operator=(VakPLMID&& other) noexcept {
  if (this != &other) {
    // When two distinct handles share a cell they hold two counts, so this drop leaves the cell
    // alive for the count taken over next.
    Drop(d_);
    d_ = other.d_;
    other.d_ = nullptr;
  }
  return *this;
}

VakPLMID VakPLMID::FromPhysicalId(std::string_view physicalId, std::string_view type,
                                  std::string_view name) {
  // Owned until complete: a copy that fails for want of memory leaves nothing behind.
  auto d = std::make_unique<PLMIDData>();
  d->physicalId = physicalId;
  d->type = type;
  d->name = name;
  return VakPLMID(&d.release()->cell);
}

VakPLMID VakPLMID::FromPhysicalId(std::string_view physicalId, std::string_view type,
                                  std::string_view name, const VakPLMIDAttributes& attributes) {
  auto d = std::make_unique<PLMIDData>();
  d->physicalId = physicalId;
  d->type = type;
  d->name = name;
  // Copied even when empty, so Attributes() tells "asked, none found" (an empty set) from "not
  // asked" (null).
  d->attributes = std::make_unique<VakPLMIDAttributes>(attributes);
  return VakPLMID(&d.release()->cell);
}

VakPLMID VakPLMID::Composite(std::vector<std::string> components) {
  auto d = std::make_unique<PLMIDData>();
  d->simple = false;
  d->components = std::move(components);
  return VakPLMID(&d.release()->cell);
}

// Type, name and attributes take no part, so a hash used with this operator must ignore them too.
// Cheap pointer checks come first; texts are compared only for two distinct records of the same
// kind.
bool VakPLMID::operator==(const VakPLMID& other) const {
  if (d_ == other.d_) return true;
  if (!d_ || !other.d_) return false;
  const PLMIDData* a = Record();
  const PLMIDData* b = other.Record();
  if (a == b) return true;
  if (a->simple != b->simple) return false;
  return a->simple ? a->physicalId == b->physicalId : a->components == b->components;
}

int VakPLMID::IsValidForRemoteUsage(unsigned char& flag) const {
  // The answer is in `flag` alone: the status is VAK_S_OK even for a refused identifier, and each
  // early return leaves 0.
  flag = 0;
  if (!d_ || !Record()->simple) return VAK_S_OK;
  const std::string& p = Record()->physicalId;
  if (p.empty() || p.size() > 64) return VAK_S_OK;
  for (char c : p) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return VAK_S_OK;
  }
  flag = 1;
  return VAK_S_OK;
}

// Not usable as a key: composites {"a/b"} and {"a", "b"} both print as a/b, yet compare unequal.
VakUnicodeString VakPLMID::ToString(int /*mode*/) const {
  const PLMIDData* d = Record();
  if (!d) return VakUnicodeString("null");
  if (d->simple) return VakUnicodeString(d->physicalId);
  std::string text;
  for (const auto& c : d->components) {
    if (!text.empty()) text += '/';
    text += c;
  }
  return VakUnicodeString(std::move(text));
}

int VakPLMID::GetAdpIdentificatorFromPLMID(const VakPLMID& id, VakIAdpIdentificator*& out) {
  out = nullptr;
  const PLMIDData* d = id.Record();
  if (!d || !d->simple || d->physicalId.empty()) return VAK_E_FAIL;
  out = new SessionIdentificator;
  return VAK_S_OK;
}

void VakPLMID::Prefetch(int level) const {
  if (!d_) return;
  if (level == 0) {
    __builtin_prefetch(d_);
    return;
  }
  // Reads the cell, so level 1 waits on memory if level 0 has not arrived; likewise level 2 reads
  // the record to find where its texts are.
  const PLMIDData* record = d_->record;
  if (level == 1) {
    __builtin_prefetch(record);
    __builtin_prefetch(reinterpret_cast<const char*>(record) + 64);
    return;
  }
  __builtin_prefetch(record->physicalId.data());
  __builtin_prefetch(record->name.data());
}

bool VakPLMID::IsSimpleId() const { return d_ && Record()->simple; }
std::string_view VakPLMID::PhysicalId() const {
  return d_ && Record()->simple ? std::string_view(Record()->physicalId) : std::string_view();
}
std::string_view VakPLMID::Type() const { return d_ ? std::string_view(Record()->type) : ""; }
std::string_view VakPLMID::Name() const { return d_ ? std::string_view(Record()->name) : ""; }
const std::vector<std::string>& VakPLMID::Components() const {
  return d_ ? Record()->components : NoComponents();
}

const VakPLMIDAttributes* VakPLMID::Attributes() const {
  return d_ ? Record()->attributes.get() : nullptr;
}

int VakPLMID_Simple::GetPhysicalIdAsString(VakUnicodeString& out) const {
  if (!id_.IsSimpleId()) return VAK_E_FAIL;
  out = VakUnicodeString(id_.PhysicalId());
  return VAK_S_OK;
}

int VakPLMID_Iterator::IsSimple(bool& flag, VakPLMID_Simple& simple) const {
  if (id_.IsNull()) {
    flag = false;
    return VAK_E_FAIL;
  }
  flag = id_.IsSimpleId();
  // `simple` keeps its earlier value when the identifier is not simple.
  if (flag) simple.id_ = id_;
  return VAK_S_OK;
}

VakPLMID_Any::VakPLMID_Any(VakPLMID_Any&& other) noexcept : size_(other.size_) {
  if (size_ <= kInline) {
    std::memcpy(inline_, other.inline_, size_);
  } else {
    heap_ = other.heap_;
  }
  // Size 0 means inline and empty, so the source no longer owns the heap buffer and its destructor
  // will not free it.
  other.size_ = 0;
}

VakPLMID_Any& VakPLMID_Any::operator=(VakPLMID_Any&& other) noexcept {
  if (this == &other) return *this;
  Release();
  size_ = other.size_;
  if (size_ <= kInline) {
    std::memcpy(inline_, other.inline_, size_);
  } else {
    heap_ = other.heap_;
  }
  other.size_ = 0;
  return *this;
}

void VakPLMID_Any::Release() noexcept {
  // The size alone tells which union member is in use: 40 bytes are inline, 41 are on the heap. It
  // must therefore still be the old size here.
  if (size_ > kInline) delete[] heap_;
  size_ = 0;
}

void VakPLMID_Any::Set(std::string_view text) {
  if (text.size() <= kInline) {
    Release();
    if (!text.empty()) std::memcpy(inline_, text.data(), text.size());  // data() may be null
  } else {
    // Allocated before the old value is released, so a failed allocation leaves the key unchanged.
    char* copy = new char[text.size()];
    std::memcpy(copy, text.data(), text.size());
    Release();
    heap_ = copy;
  }
  // Set last, because Release() needs the old size and then zeroes it.
  size_ = text.size();
}

int VakPLMID_Any::FromString(const VakUnicodeString& text) { return FromView(text.view()); }

int VakPLMID_Any::FromView(std::string_view text) {
  // An empty text is stored as well, so on VAK_E_INVALIDARG the key is empty rather than
  // unchanged.
  Set(text);
  return size_ == 0 ? VAK_E_INVALIDARG : VAK_S_OK;
}

namespace vak_detail {

std::size_t HashPhysicalId(std::string_view text) noexcept {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  // The length goes into the seed because the tail is padded with zeros: without it, "a" and "a"
  // followed by a zero byte would hash alike.
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ (text.size() * kMultiplier);
  const char* p = text.data();
  std::size_t left = text.size();
  auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  };
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  // Copies just the bytes that remain, never reading past the text. A text of 20 bytes gives two
  // full words and a tail of 4; one of 32 gives four words and no tail.
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    mix(word);
  }
  h *= kMultiplier;
  // Folds the high half into the low bits, which a table may use alone to pick a bucket. Words are
  // read in the machine's byte order, so hashes can differ between platforms.
  return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace vak_detail

VakUnicodeString VakPLMID_Any::ToString() const { return VakUnicodeString(PhysicalId()); }
