// JSON objects and arrays of the platform.
//
// Both are values: a copy is independent of its source. Copies are cheap: the content is shared
// until one side changes it (copy on write), and a member read with OptJsonObject, GetJsonArray
// and the like shares the parent's tree instead of copying it. Objects keep their members in the
// order they were put and replace a member in its place.
//
// Parsed text is held in a compact read-only form (one tape of 64-bit words and the strings'
// bytes, shared by every value read from it), which is what a large server answer needs; the
// first change of a parsed value turns that value alone into an editable tree.
//
// A parsed value is never changed in place, so threads may read one at once without a lock
// (each through its own copy, or all through one const value): the tree that Native() builds
// for a parsed value is built once and published atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/data/strings.h"

namespace boost::json {
class object;
class array;
}  // namespace boost::json

class VakOmxJsonArray;

namespace vak_detail {
struct JsonTape;
struct JsonReads;
}  // namespace vak_detail

class VakOmxJsonObject {
 public:
  VakOmxJsonObject();
  ~VakOmxJsonObject();
  VakOmxJsonObject(const VakOmxJsonObject&);
  VakOmxJsonObject(VakOmxJsonObject&&) noexcept;
  VakOmxJsonObject& operator=(const VakOmxJsonObject&);
  VakOmxJsonObject& operator=(VakOmxJsonObject&&) noexcept;

  // Parses one JSON object into this object. Returns a negative status, and leaves this object
  // empty, when the text holds no single JSON object. Text that the string owns is taken over.
  int LoadFromString(const VakOmxUTF8String& text);
  int LoadFromString(VakOmxUTF8String&& text);
  // The same without copying the strings of the text: this object and every value read from it
  // refer to `text`, which must outlive them all. For a large answer read once.
  int LoadFromStringInPlace(const VakOmxUTF8String& text);
  // The same as LoadFromString, for text that people wrote: on failure `why` tells what is wrong
  // and the byte offset where reading stopped ("a number beyond the range of a double at offset
  // 12").
  int LoadFromString(const VakOmxUTF8String& text, std::string& why);
  // The same for the content of a file.
  int LoadFromFilePath(const VakOmxFilePath& path);
  VakUnicodeString ToString() const;

  bool IsEmpty() const;
  int Size() const;
  bool Has(const VakOmxKeyString& key) const;
  bool IsValidJsonObject() const { return true; }

  // The string member; else `def`.
  VakUnicodeString OptString(const VakOmxKeyString& key, const VakUnicodeString& def = {}) const;
  // Sets `out` to the string member and returns 0; otherwise empties `out` and returns a
  // negative status. Reuses the storage that `out` holds, so a loop over many items allocates
  // nothing for short texts.
  int GetString(const VakOmxKeyString& key, VakUnicodeString& out) const;
  // The string member as a view of its bytes, valid while this object's content lives unchanged;
  // the empty view and a negative status when the member is missing or not a string.
  int GetStringView(const VakOmxKeyString& key, std::string_view& out) const;
  // The integer member (an integral number that fits in 32 bits); else `def`.
  int OptInteger(const VakOmxKeyString& key, int def) const;
  // The member; else an empty object or array.
  VakOmxJsonObject OptJsonObject(const VakOmxKeyString& key) const;
  VakOmxJsonArray OptJsonArray(const VakOmxKeyString& key) const;
  // Fills `out` with the member and returns 0 when it has that type; otherwise empties `out`
  // and returns a negative status.
  int GetJsonArray(const VakOmxKeyString& key, VakOmxJsonArray& out) const;
  int GetJsonObject(const VakOmxKeyString& key, VakOmxJsonObject& out) const;

  // Add the member at the end, or replace the member of the same name in its place.
  int PutString(const VakOmxKeyString& key, const VakUnicodeString& value);
  int PutInteger(const VakOmxKeyString& key, long long value);
  int PutJsonObject(const VakOmxKeyString& key, const VakOmxJsonObject& value);
  int PutJsonArray(const VakOmxKeyString& key, const VakOmxJsonArray& value);

  // For the platform's own code and hosts: the underlying document.
  const boost::json::object& Native() const;
  boost::json::object& MutableNative();
  static VakOmxJsonObject FromNative(std::shared_ptr<boost::json::object> shared);

 private:
  friend class VakOmxJsonArray;
  friend struct vak_detail::JsonReads;
  static VakOmxJsonObject OnTape(std::shared_ptr<const vak_detail::JsonTape> tape,
                                 std::size_t node);
  int Load(std::shared_ptr<const vak_detail::JsonTape> tape);
  // Turns a parsed value into an editable tree before a change.
  void Detach();

  std::shared_ptr<boost::json::object> p_;            // null: empty object (unless on a tape)
  std::shared_ptr<const vak_detail::JsonTape> tape_;  // set: the parsed object at node_
  std::size_t node_ = 0;
  // Native() of a parsed object, owned; built by the first call, never copied.
  mutable std::atomic<boost::json::object*> native_{nullptr};
};

class VakOmxJsonArray {
 public:
  VakOmxJsonArray();
  // Parses JSON text; IsValidJsonArray() tells whether it was one array.
  explicit VakOmxJsonArray(const VakUnicodeString& text);
  ~VakOmxJsonArray();
  VakOmxJsonArray(const VakOmxJsonArray&);
  VakOmxJsonArray(VakOmxJsonArray&&) noexcept;
  VakOmxJsonArray& operator=(const VakOmxJsonArray&);
  VakOmxJsonArray& operator=(VakOmxJsonArray&&) noexcept;

  bool IsValidJsonArray() const { return valid_; }
  int Length() const;
  // Element `i` (from 1) into `out`; a negative status, and `out` unchanged, when the element
  // is missing or of another type.
  int GetString(int i, VakUnicodeString& out) const;
  int GetJsonObject(int i, VakOmxJsonObject& out) const;
  int GetJsonArray(int i, VakOmxJsonArray& out) const;
  // Element `i` as a view of its bytes, valid while this array's content lives unchanged; the
  // empty view and a negative status when the element is missing or not a string.
  int GetStringView(int i, std::string_view& out) const;
  // Append at the end.
  int PutString(const VakUnicodeString& value);
  int PutInteger(long long value);
  int PutJsonObject(const VakOmxJsonObject& value);
  int PutJsonArray(const VakOmxJsonArray& value);
  // Replace element `i` (from 1).
  int PutJsonObject(int i, const VakOmxJsonObject& value);
  VakUnicodeString ToString() const;

  const boost::json::array& Native() const;
  boost::json::array& MutableNative();
  static VakOmxJsonArray FromNative(std::shared_ptr<boost::json::array> shared);

 private:
  friend class VakOmxJsonObject;
  friend struct vak_detail::JsonReads;
  static VakOmxJsonArray OnTape(std::shared_ptr<const vak_detail::JsonTape> tape, std::size_t node);
  void Detach();

  std::shared_ptr<boost::json::array> p_;             // null: empty array (unless on a tape)
  std::shared_ptr<const vak_detail::JsonTape> tape_;  // set: the parsed array at node_
  std::size_t node_ = 0;
  // Native() of a parsed array, owned; built by the first call, never copied.
  mutable std::atomic<boost::json::array*> native_{nullptr};
  bool valid_ = true;
};

// Why `text` is not one JSON value, as LoadFromString's `why` says it ("syntax error at offset
// 0"); empty when it is one (of any kind: an object, an array, null, ...). For the cause of an
// answer that cannot be used.
std::string VakJsonTextFault(std::string_view text);
