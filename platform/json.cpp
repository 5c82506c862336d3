/*
 * Wraps Boost.JSON objects and arrays in handles that share one parsed tree and copy on write.
 * Loading parses the text once; a nested object or array read from a handle is an aliasing pointer
 * into the same tree and keeps that tree alive. Writers go through Unique, which copies the
 * handle's own part first if another handle shares the tree. A change to a nested handle therefore
 * doesn't reach its parent until it is put back with one of the Put methods.
 */
#include "platform/json.h"

#include <boost/json.hpp>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/result.h"

namespace json = boost::json;

namespace {

const json::object& EmptyObject() {
  static const json::object empty;
  return empty;
}

const json::array& EmptyArray() {
  static const json::array empty;
  return empty;
}

// A shared pointer to `child` that keeps the tree owned by `owner` alive.
template <class T, class U>
std::shared_ptr<T> Alias(const std::shared_ptr<U>& owner, const T& child) {
  // The result shares the owner's reference count, so the use count of a nested handle covers the
  // whole tree. The const_cast relies on this: Unique sees the count above one and copies before a
  // write while another handle is still there.
  return std::shared_ptr<T>(owner, const_cast<T*>(&child));
}

// Makes `p` the only owner of its content, copying it out of a shared tree when needed.
template <class T>
T& Unique(std::shared_ptr<T>& p) {
  // A handle that never held content gets its first empty container here, on the first write.
  if (!p) {
    p = std::make_shared<T>();
  } else if (p.use_count() > 1) {
    // Only the part that `p` points to is copied, not the whole tree, and the copy uses the
    // default storage. After reading a child the count is 2, so a write to the parent moves the
    // parent to a new copy and the child keeps the values it was read with.
    p = std::make_shared<T>(*p, json::storage_ptr());
  }
  return *p;
}

// Accepts integers that fit an int and leaves `out` alone otherwise. 2147483647 passes, while
// 2147483648 and the floating-point 5.0 are refused, not truncated. The unsigned case is separate
// because Boost.JSON keeps the two integer kinds apart.
bool ToInt(const json::value& v, int& out) {
  if (v.is_int64()) {
    const auto i = v.get_int64();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(i);
    return true;
  }
  if (v.is_uint64()) {
    const auto u = v.get_uint64();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(u);
    return true;
  }
  return false;
}

// Parses `text` as one JSON document; returns its root or null.
std::shared_ptr<json::value> ParseRoot(std::string_view text) {
  boost::system::error_code ec;
  json::parse_options options;
  // Bounds the nesting of the text; deeper input ends in an error code and so in a null root.
  options.max_depth = 512;
  json::value root = json::parse(text, ec, json::storage_ptr(), options);
  if (ec) return nullptr;
  return std::make_shared<json::value>(std::move(root));
}

}  // namespace

// ---- VakOmxJsonObject ----------------------------------------------------------------------

VakOmxJsonObject::VakOmxJsonObject() = default;
VakOmxJsonObject::~VakOmxJsonObject() = default;
VakOmxJsonObject::VakOmxJsonObject(const VakOmxJsonObject&) = default;
VakOmxJsonObject::VakOmxJsonObject(VakOmxJsonObject&&) noexcept = default;
VakOmxJsonObject& VakOmxJsonObject::operator=(const VakOmxJsonObject&) = default;
VakOmxJsonObject& VakOmxJsonObject::operator=(VakOmxJsonObject&&) noexcept = default;

// An absent tree reads as an empty container, so the readers need no null check and reading
// allocates no tree.
const json::object& VakOmxJsonObject::Native() const { return p_ ? *p_ : EmptyObject(); }
// The reference is meant for immediate use. If it is kept while this handle is copied, a later
// write through it skips the copy in Unique and changes both handles.
json::object& VakOmxJsonObject::MutableNative() { return Unique(p_); }

VakOmxJsonObject VakOmxJsonObject::FromNative(std::shared_ptr<json::object> shared) {
  VakOmxJsonObject o;
  o.p_ = std::move(shared);
  return o;
}

int VakOmxJsonObject::LoadFromString(const VakOmxUTF8String& text) {
  // The old content goes first, so a failed load leaves an empty object and not the previous one.
  p_.reset();
  auto root = ParseRoot(text.view());
  // Valid JSON with another root, such as [1] or 5, is a parse error here too.
  if (!root || !root->is_object()) return VAK_E_PARSE;
  // The alias keeps the root value alive after the local pointer is gone, and is then its single
  // owner, so the first write needs no copy.
  p_ = Alias(root, root->get_object());
  return VAK_S_OK;
}

// Gives VAK_E_NOTFOUND when the file can't be opened; an empty file opens, but then fails as
// VAK_E_PARSE because it holds no JSON document.
int VakOmxJsonObject::LoadFromFilePath(const VakOmxFilePath& path) {
  p_.reset();
  std::ifstream in(path.str(), std::ios::binary);
  if (!in) return VAK_E_NOTFOUND;
  std::ostringstream content;
  content << in.rdbuf();
  if (!in.good() && !in.eof()) return VAK_E_FAIL;
  return LoadFromString(VakOmxUTF8String(VakUnicodeString(std::move(content).str())));
}

VakUnicodeString VakOmxJsonObject::ToString() const {
  return VakUnicodeString(json::serialize(Native()));
}

bool VakOmxJsonObject::IsEmpty() const { return Native().empty(); }
int VakOmxJsonObject::Size() const { return static_cast<int>(Native().size()); }
bool VakOmxJsonObject::Has(const VakOmxKeyString& key) const {
  return Native().contains(key.view());
}

VakUnicodeString VakOmxJsonObject::OptString(const VakOmxKeyString& key,
                                             const VakUnicodeString& def) const {
  const json::value* v = Native().if_contains(key.view());
  // A value of another type counts as missing: for the number 12 the caller gets `def`, not "12".
  if (!v || !v->is_string()) return def;
  const json::string& s = v->get_string();
  return VakUnicodeString(s.data(), s.size());
}

int VakOmxJsonObject::OptInteger(const VakOmxKeyString& key, int def) const {
  const json::value* v = Native().if_contains(key.view());
  int out = def;
  if (!v || !ToInt(*v, out)) return def;
  return out;
}

VakOmxJsonObject VakOmxJsonObject::OptJsonObject(const VakOmxKeyString& key) const {
  VakOmxJsonObject out;
  // The status can be dropped because GetJsonObject leaves `out` empty when it fails. An absent
  // key and an empty object look the same to the caller.
  GetJsonObject(key, out);
  return out;
}

VakOmxJsonArray VakOmxJsonObject::OptJsonArray(const VakOmxKeyString& key) const {
  VakOmxJsonArray out;
  GetJsonArray(key, out);
  return out;
}

int VakOmxJsonObject::GetJsonArray(const VakOmxKeyString& key, VakOmxJsonArray& out) const {
  const json::value* v = Native().if_contains(key.view());
  if (!v || !v->is_array()) {
    // Clears what the caller's handle held before, so a reused `out` can't pass for a result. The
    // getters of VakOmxJsonArray differ: they leave `out` unchanged on failure.
    out = VakOmxJsonArray();
    return VAK_E_NOTFOUND;
  }
  out = VakOmxJsonArray::FromNative(Alias(p_, v->get_array()));
  return VAK_S_OK;
}

int VakOmxJsonObject::GetJsonObject(const VakOmxKeyString& key, VakOmxJsonObject& out) const {
  const json::value* v = Native().if_contains(key.view());
  if (!v || !v->is_object()) {
    out = VakOmxJsonObject();
    return VAK_E_NOTFOUND;
  }
  out = FromNative(Alias(p_, v->get_object()));
  return VAK_S_OK;
}

int VakOmxJsonObject::PutString(const VakOmxKeyString& key, const VakUnicodeString& value) {
  // An existing key has its value replaced, whatever type it had.
  Unique(p_).insert_or_assign(key.view(), json::string(value.view()));
  return VAK_S_OK;
}

int VakOmxJsonObject::PutInteger(const VakOmxKeyString& key, long long value) {
  Unique(p_).insert_or_assign(key.view(), static_cast<std::int64_t>(value));
  return VAK_S_OK;
}

int VakOmxJsonObject::PutJsonObject(const VakOmxKeyString& key, const VakOmxJsonObject& value) {
  json::object copy(value.Native());  // before changing this object: `value` may live in it
  Unique(p_).insert_or_assign(key.view(), std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonObject::PutJsonArray(const VakOmxKeyString& key, const VakOmxJsonArray& value) {
  // Copied before the write for the same reason as in PutJsonObject.
  json::array copy(value.Native());
  Unique(p_).insert_or_assign(key.view(), std::move(copy));
  return VAK_S_OK;
}

// ---- VakOmxJsonArray -----------------------------------------------------------------------

VakOmxJsonArray::VakOmxJsonArray() = default;
VakOmxJsonArray::~VakOmxJsonArray() = default;
VakOmxJsonArray::VakOmxJsonArray(const VakOmxJsonArray&) = default;
VakOmxJsonArray::VakOmxJsonArray(VakOmxJsonArray&&) noexcept = default;
VakOmxJsonArray& VakOmxJsonArray::operator=(const VakOmxJsonArray&) = default;
VakOmxJsonArray& VakOmxJsonArray::operator=(VakOmxJsonArray&&) noexcept = default;

// Text that doesn't parse, or whose root isn't an array, leaves an empty array with valid_ false;
// this is what tells it from the valid text [].
VakOmxJsonArray::VakOmxJsonArray(const VakUnicodeString& text) {
  auto root = ParseRoot(text.view());
  valid_ = root && root->is_array();
  if (valid_) p_ = Alias(root, root->get_array());
}

const json::array& VakOmxJsonArray::Native() const { return p_ ? *p_ : EmptyArray(); }
json::array& VakOmxJsonArray::MutableNative() { return Unique(p_); }

VakOmxJsonArray VakOmxJsonArray::FromNative(std::shared_ptr<json::array> shared) {
  VakOmxJsonArray a;
  a.p_ = std::move(shared);
  return a;
}

int VakOmxJsonArray::Length() const { return static_cast<int>(Native().size()); }

namespace {
// Positions count from 1: in an array of two, 1 and 2 give a[0] and a[1], while 0, 3 and negative
// numbers give null.
const json::value* At(const json::array& a, int i) {
  if (i < 1 || static_cast<std::size_t>(i) > a.size()) return nullptr;
  return &a[static_cast<std::size_t>(i - 1)];
}
}  // namespace

int VakOmxJsonArray::GetString(int i, VakUnicodeString& out) const {
  const json::value* v = At(Native(), i);
  if (!v || !v->is_string()) return VAK_E_NOTFOUND;
  out.Assign(std::string_view(v->get_string()));
  return VAK_S_OK;
}

int VakOmxJsonArray::GetJsonObject(int i, VakOmxJsonObject& out) const {
  const json::value* v = At(Native(), i);
  if (!v || !v->is_object()) return VAK_E_NOTFOUND;
  out = VakOmxJsonObject::FromNative(Alias(p_, v->get_object()));
  return VAK_S_OK;
}

int VakOmxJsonArray::GetJsonArray(int i, VakOmxJsonArray& out) const {
  const json::value* v = At(Native(), i);
  if (!v || !v->is_array()) return VAK_E_NOTFOUND;
  out = FromNative(Alias(p_, v->get_array()));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutString(const VakUnicodeString& value) {
  Unique(p_).emplace_back(json::string(value.view()));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutInteger(long long value) {
  Unique(p_).emplace_back(static_cast<std::int64_t>(value));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutJsonObject(const VakOmxJsonObject& value) {
  // The copy comes first because `value` may share this tree or lie inside it.
  json::object copy(value.Native());
  Unique(p_).emplace_back(std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutJsonArray(const VakOmxJsonArray& value) {
  // This also covers an array appended to itself: [1] becomes [1,[1]], with the content from
  // before the call.
  json::array copy(value.Native());
  Unique(p_).emplace_back(std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutJsonObject(int i, const VakOmxJsonObject& value) {
  // Replaces an existing element and never appends: with two elements, position 3 is refused. The
  // check precedes Unique, so a refused call doesn't copy the tree.
  if (i < 1 || i > Length()) return VAK_E_INVALIDARG;
  json::object copy(value.Native());
  Unique(p_)[static_cast<std::size_t>(i - 1)] = std::move(copy);
  return VAK_S_OK;
}

VakUnicodeString VakOmxJsonArray::ToString() const {
  return VakUnicodeString(json::serialize(Native()));
}
