/*
 * Implements identifiers as handles on reference-counted data that doesn't change once a factory
 * method has filled it, so copying a handle only adds a reference. An identifier is null, simple
 * (a physical id with type and name) or composite (a list of components), and the accessors answer
 * for all three. The iterator and simple views work on top of such a handle. VakPLMID_Any stands
 * apart: it owns its text itself, inline when short and on the heap when long.
 */
#include "platform/plmid.h"

#include <atomic>
#include <cstring>

#include "platform/result.h"

namespace vak_detail {

struct PLMIDData {
  // Starts at one for the handle that the factory method returns, which is why those methods don't
  // call Retain.
  std::atomic<int> refs{1};
  bool simple = true;
  std::string physicalId;
  std::string type;
  std::string name;
  std::vector<std::string> components;
};

}  // namespace vak_detail

using vak_detail::PLMIDData;

namespace {

void Retain(PLMIDData* d) {
  // Relaxed order is enough, since the caller already holds a reference that keeps the data alive.
  if (d) d->refs.fetch_add(1, std::memory_order_relaxed);
}

void Drop(PLMIDData* d) {
  // fetch_sub returns the count before the call, so 1 means that this was the last reference. The
  // acquire-release order makes the other threads' use of the data finish before the delete.
  if (d && d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete d;
}

const std::vector<std::string>& NoComponents() {
  static const std::vector<std::string> none;
  return none;
}

class SessionIdentificator final : public VakIAdpIdentificator {
 public:
  // There is no count behind this object: the first Release destroys it, so it must be called
  // exactly once.
  void Release() override { delete this; }
};

}  // namespace

const VakPLMID VakPLMID_Null;

VakPLMID::~VakPLMID() { Drop(d_); }
VakPLMID::VakPLMID(const VakPLMID& other) noexcept : d_(other.d_) { Retain(d_); }

VakPLMID& VakPLMID::operator=(const VakPLMID& other) noexcept {
  // Handles on the same data, self-assignment included, need no change of the count.
  if (d_ != other.d_) {
    Retain(other.d_);
    Drop(d_);
    d_ = other.d_;
  }
  return *this;
}

VakPLMID& VakPLMID::operator=(VakPLMID&& other) noexcept {
  // Without this check a self-move would drop the handle's own reference and leave it null.
  if (this != &other) {
    Drop(d_);
    d_ = other.d_;
    other.d_ = nullptr;
  }
  return *this;
}

VakPLMID VakPLMID::FromPhysicalId(std::string_view physicalId, std::string_view type,
                                  std::string_view name) {
  auto* d = new PLMIDData;
  d->physicalId = physicalId;
  d->type = type;
  d->name = name;
  return VakPLMID(d);
}

VakPLMID VakPLMID::Composite(std::vector<std::string> components) {
  auto* d = new PLMIDData;
  d->simple = false;
  d->components = std::move(components);
  return VakPLMID(d);
}

// Simple identifiers are compared by physical id alone, so two that differ just in type or name
// are equal. Null equals only null, and a simple identifier never equals a composite one.
bool VakPLMID::operator==(const VakPLMID& other) const {
  if (d_ == other.d_) return true;
  if (!d_ || !other.d_) return false;
  if (d_->simple != other.d_->simple) return false;
  return d_->simple ? d_->physicalId == other.d_->physicalId
                    : d_->components == other.d_->components;
}

// The answer is in `flag`; the status is VAK_S_OK even when the answer is no. Usable are simple
// identifiers of 1 to 64 ASCII letters, digits, dots, underscores or hyphens: "prd-1.A" gives 1,
// "a/b" gives 0.
int VakPLMID::IsValidForRemoteUsage(unsigned char& flag) const {
  flag = 0;
  if (!d_ || !d_->simple) return VAK_S_OK;
  const std::string& p = d_->physicalId;
  if (p.empty() || p.size() > 64) return VAK_S_OK;
  for (char c : p) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return VAK_S_OK;
  }
  flag = 1;
  return VAK_S_OK;
}

VakUnicodeString VakPLMID::ToString(int /*mode*/) const {
  if (!d_) return VakUnicodeString("null");
  if (d_->simple) return VakUnicodeString(d_->physicalId);
  std::string text;
  for (const auto& c : d_->components) {
    // Joins the components with slashes, so "a" and "b" give "a/b".
    if (!text.empty()) text += '/';
    text += c;
  }
  return VakUnicodeString(std::move(text));
}

// On success the caller owns the new object and ends it with Release; on failure `out` is null.
int VakPLMID::GetAdpIdentificatorFromPLMID(const VakPLMID& id, VakIAdpIdentificator*& out) {
  out = nullptr;
  if (!id.d_ || !id.d_->simple || id.d_->physicalId.empty()) return VAK_E_FAIL;
  out = new SessionIdentificator;
  return VAK_S_OK;
}

bool VakPLMID::IsSimpleId() const { return d_ && d_->simple; }
// The view points into the shared data, so it holds only while some handle keeps that data alive.
// Null and composite identifiers give an empty view.
std::string_view VakPLMID::PhysicalId() const {
  return d_ && d_->simple ? std::string_view(d_->physicalId) : std::string_view();
}
std::string_view VakPLMID::Type() const { return d_ ? std::string_view(d_->type) : ""; }
std::string_view VakPLMID::Name() const { return d_ ? std::string_view(d_->name) : ""; }
const std::vector<std::string>& VakPLMID::Components() const {
  return d_ ? d_->components : NoComponents();
}

int VakPLMID_Simple::GetPhysicalIdAsString(VakUnicodeString& out) const {
  if (!id_.IsSimpleId()) return VAK_E_FAIL;
  out = VakUnicodeString(id_.PhysicalId());
  return VAK_S_OK;
}

// A composite identifier is a successful answer with `flag` false, and `simple` stays as it was;
// only a null one is a failure.
int VakPLMID_Iterator::IsSimple(bool& flag, VakPLMID_Simple& simple) const {
  if (id_.IsNull()) {
    flag = false;
    return VAK_E_FAIL;
  }
  flag = id_.IsSimpleId();
  if (flag) simple.id_ = id_;
  return VAK_S_OK;
}

VakPLMID_Any::VakPLMID_Any(VakPLMID_Any&& other) noexcept : size_(other.size_) {
  // The size alone tells where the bytes are: up to kInline in the object, above that on the heap.
  if (size_ <= kInline) {
    std::memcpy(inline_, other.inline_, size_);
  } else {
    heap_ = other.heap_;
  }
  // Size zero makes the source forget the heap buffer, which now has a single owner.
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
  // Needs size_ to still describe the old content, so callers set the new size afterwards.
  if (size_ > kInline) delete[] heap_;
  size_ = 0;
}

void VakPLMID_Any::Set(std::string_view text) {
  if (text.size() <= kInline) {
    Release();
    std::memcpy(inline_, text.data(), text.size());
  } else {
    // The old buffer is freed only after the new one is filled, so a failed allocation leaves the
    // former value in place.
    char* copy = new char[text.size()];
    std::memcpy(copy, text.data(), text.size());
    Release();
    heap_ = copy;
  }
  size_ = text.size();
}

int VakPLMID_Any::FromString(const VakUnicodeString& text) {
  Set(text.view());
  // Empty text is stored too: the call reports an error, and the former value is gone.
  return size_ == 0 ? VAK_E_INVALIDARG : VAK_S_OK;
}

VakUnicodeString VakPLMID_Any::ToString() const { return VakUnicodeString(PhysicalId()); }
