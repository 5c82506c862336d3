// PLM identifiers.
//
// VakPLMID is a cheap handle: copies share one immutable record (physical identifier, and the
// type and name that resolution gave), so lists of millions of identifiers cost one pointer each.
// A handle points to a reference-counted cell that names the record: a record heads its own cell,
// and a batch of handles can be given cells side by side in one block (PackHandles), so that
// copying and dropping millions of copies of them touches dense memory, not scattered records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/strings.h"

class VakPLMID;

namespace vak_detail {
struct PLMIDData;
struct PLMIDCell;
// Replaces each non-null identifier of ids[0..count) with an equal one whose cell sits in one
// block shared by the batch; the block is released with its last handle.
void PackHandles(VakPLMID* ids, std::size_t count);
// to[i] = *from[i], or the null identifier where from[i] is null; the records' counts are
// fetched ahead, so that copying a batch costs one wait on memory rather than one per copy.
void CopyHandles(const VakPLMID* const* from, std::size_t count, VakPLMID* to);
}  // namespace vak_detail

// A session-side handle on a resolved object; released by the caller.
class VakIAdpIdentificator {
 public:
  virtual ~VakIAdpIdentificator() = default;
  virtual void Release() = 0;
};

// The attributes of an object as resolution gave them: each name with its value, in the order
// they were asked; an attribute the object lacks is not among them. Held as one text.
class VakPLMIDAttributes {
 public:
  void Add(std::string_view name, std::string_view value) {
    Put(name);
    Put(value);
  }
  void Clear() { packed_.clear(); }
  bool Empty() const { return packed_.empty(); }
  // The same attributes with the same values, in the same order.
  bool operator==(const VakPLMIDAttributes& other) const = default;
  // Calls f(name, value) for each attribute, in order.
  template <class F>
  void ForEach(F&& f) const {
    std::string_view rest = packed_;
    while (!rest.empty()) {
      const std::string_view name = Take(rest);
      const std::string_view value = Take(rest);
      f(name, value);
    }
  }
  // The value of the attribute `name`; false when the object lacks it.
  bool Find(std::string_view name, std::string_view& value) const {
    std::string_view rest = packed_;
    while (!rest.empty()) {
      const std::string_view n = Take(rest);
      const std::string_view v = Take(rest);
      if (n == name) {
        value = v;
        return true;
      }
    }
    return false;
  }

 private:
  void Put(std::string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    packed_.append(reinterpret_cast<const char*>(&size), sizeof size);
    packed_.append(text);
  }
  static std::string_view Take(std::string_view& rest) {
    std::uint32_t size = 0;
    std::memcpy(&size, rest.data(), sizeof size);
    const std::string_view text = rest.substr(sizeof size, size);
    rest.remove_prefix(sizeof size + size);
    return text;
  }
  std::string packed_;  // per text its size in 4 bytes, then its bytes
};

class VakPLMID {
 public:
  VakPLMID() noexcept = default;  // the null identifier
  ~VakPLMID();
  VakPLMID(const VakPLMID& other) noexcept;
  VakPLMID(VakPLMID&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
  VakPLMID& operator=(const VakPLMID& other) noexcept;
  VakPLMID& operator=(VakPLMID&& other) noexcept;

  // A simple identifier of the object with this physical identifier.
  static VakPLMID FromPhysicalId(std::string_view physicalId, std::string_view type = {},
                                 std::string_view name = {});
  // The same, resolved with attributes asked (those of `attributes` that the object has).
  static VakPLMID FromPhysicalId(std::string_view physicalId, std::string_view type,
                                 std::string_view name, const VakPLMIDAttributes& attributes);
  // A composite identifier (not simple) made of several components.
  static VakPLMID Composite(std::vector<std::string> components);

  bool operator==(const VakPLMID& other) const;
  bool IsNull() const { return d_ == nullptr; }

  // Sets `flag` to 1 when the identifier may be sent to the server: a simple identifier whose
  // physical identifier is 1 to 64 characters of A-Z, a-z, 0-9, '.', '_' and '-'.
  int IsValidForRemoteUsage(unsigned char& flag) const;
  // A printable form, for diagnostics.
  VakUnicodeString ToString(int mode = 0) const;
  // A status of 0 or more and a session handle when the identifier is resolved.
  static int GetAdpIdentificatorFromPLMID(const VakPLMID& id, VakIAdpIdentificator*& out);

  // Fetches ahead what reading the identifier's texts touches, one level at a time, each once
  // the level before has arrived: 0 its cell, 1 its record, 2 the record's texts. For hosts that
  // read millions of identifiers in an order of their own.
  void Prefetch(int level) const;

  // Host access to the record.
  bool IsSimpleId() const;
  std::string_view PhysicalId() const;  // empty unless simple
  std::string_view Type() const;
  std::string_view Name() const;
  const std::vector<std::string>& Components() const;  // composite identifiers only
  // The attributes that resolution gave; null when it was asked for none.
  const VakPLMIDAttributes* Attributes() const;

  // to[i] = *from[i] for a batch, the null identifier where from[i] is null; faster than one
  // copy at a time on large batches, whose records are fetched ahead.
  static void CopyMany(const VakPLMID* const* from, std::size_t count, VakPLMID* to) {
    vak_detail::CopyHandles(from, count, to);
  }

 private:
  friend void vak_detail::PackHandles(VakPLMID* ids, std::size_t count);
  friend void vak_detail::CopyHandles(const VakPLMID* const* from, std::size_t count, VakPLMID* to);
  explicit VakPLMID(vak_detail::PLMIDCell* d) noexcept : d_(d) {}
  const vak_detail::PLMIDData* Record() const;
  vak_detail::PLMIDCell* d_ = nullptr;
};

extern const VakPLMID VakPLMID_Null;

// The simple form of an identifier.
class VakPLMID_Simple {
 public:
  VakPLMID_Simple() = default;
  int GetPhysicalIdAsString(VakUnicodeString& out) const;

 private:
  friend class VakPLMID_Iterator;
  VakPLMID id_;
};

// Built on an identifier; tells whether it is simple.
class VakPLMID_Iterator {
 public:
  explicit VakPLMID_Iterator(const VakPLMID& id) : id_(id) {}
  // Status 0 and `flag` left true, `simple` filled, when the identifier is simple; `flag` false
  // otherwise (a negative status for the null identifier).
  int IsSimple(bool& flag, VakPLMID_Simple& simple) const;

 private:
  const VakPLMID& id_;
};

// An identifier known only by its physical identifier: the key of resolution tables.
//
// Physical identifiers of up to kInline bytes (the usual 32 characters) are held in the object
// itself, so that building a key for a lookup allocates nothing.
class VakPLMID_Any {
 public:
  VakPLMID_Any() noexcept { inline_[0] = '\0'; }
  ~VakPLMID_Any() { Release(); }
  VakPLMID_Any(const VakPLMID_Any& other) : VakPLMID_Any() { Set(other.PhysicalId()); }
  VakPLMID_Any(VakPLMID_Any&& other) noexcept;
  VakPLMID_Any& operator=(const VakPLMID_Any& other) {
    if (this != &other) Set(other.PhysicalId());
    return *this;
  }
  VakPLMID_Any& operator=(VakPLMID_Any&& other) noexcept;

  int FromString(const VakUnicodeString& text);
  // The same from the bytes of a text held elsewhere.
  int FromView(std::string_view text);
  VakUnicodeString ToString() const;
  std::string_view PhysicalId() const {
    return std::string_view(size_ <= kInline ? inline_ : heap_, size_);
  }
  bool operator==(const VakPLMID_Any& other) const { return PhysicalId() == other.PhysicalId(); }

 private:
  static constexpr std::size_t kInline = 40;
  void Set(std::string_view text);
  void Release() noexcept;

  std::size_t size_ = 0;
  union {
    char inline_[kInline];
    char* heap_;
  };
};

namespace vak_detail {
// A hash of a physical identifier that reads it eight bytes at a time: identifiers are short and
// tables of a million of them are looked up millions of times.
std::size_t HashPhysicalId(std::string_view text) noexcept;
}  // namespace vak_detail

template <>
struct std::hash<VakPLMID_Any> {
  std::size_t operator()(const VakPLMID_Any& key) const noexcept {
    return vak_detail::HashPhysicalId(key.PhysicalId());
  }
};

template <>
struct std::hash<VakUnicodeString> {
  std::size_t operator()(const VakUnicodeString& key) const noexcept {
    return std::hash<std::string_view>{}(key.view());
  }
};
