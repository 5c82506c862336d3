// Text types of the platform. All of them hold UTF-8 bytes; positions and lengths of
// VakUnicodeString count Unicode characters, those of VakString count bytes.
#pragma once

#include <string>
#include <string_view>

class VakUnicodeString {
 public:
  VakUnicodeString() = default;
  VakUnicodeString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit by design
  VakUnicodeString(std::string text) : text_(std::move(text)) {}   // NOLINT
  VakUnicodeString(std::string_view text) : text_(text) {}         // NOLINT
  VakUnicodeString(const char* data, std::size_t size) : text_(data, size) {}

  VakUnicodeString& operator+=(const VakUnicodeString& other) {
    text_ += other.text_;
    return *this;
  }
  VakUnicodeString& operator+=(const char* other) {
    if (other) text_ += other;
    return *this;
  }
  friend VakUnicodeString operator+(VakUnicodeString lhs, const VakUnicodeString& rhs) {
    lhs += rhs;
    return lhs;
  }
  friend VakUnicodeString operator+(VakUnicodeString lhs, const char* rhs) {
    lhs += rhs;
    return lhs;
  }
  friend VakUnicodeString operator+(const char* lhs, const VakUnicodeString& rhs) {
    return VakUnicodeString(lhs) += rhs;
  }

  bool operator==(const char* other) const { return text_ == (other ? other : ""); }
  bool operator==(const VakUnicodeString& other) const = default;
  auto operator<=>(const VakUnicodeString& other) const = default;

  // Number of characters; 0 for the empty text.
  int GetLengthInChar() const;
  bool IsEmpty() const { return text_.empty(); }
  // Empties the text, or replaces it, keeping the storage already held.
  void Clear() { text_.clear(); }
  void Assign(std::string_view text) { text_.assign(text.data(), text.size()); }
  // `count` characters from character position `start` (clamped to the text).
  VakUnicodeString SubString(int start, int count) const;
  // Character position of `what` at or after `start`, -1 when absent. Mode 1: first occurrence;
  // mode 2: the occurrence that ends the text.
  int SearchSubString(const VakUnicodeString& what, int start = 0, int mode = 1) const;
  // Writes the decimal text of `value` ("%d" is the only format).
  VakUnicodeString& BuildFromNum(int value, const char* format = "%d");
  // Writes into *value the integer that the whole text spells (surrounding blanks allowed);
  // leaves it untouched and returns a negative status when the text spells none.
  int ConvertToNum(int* value, const char* format = "%d") const;
  // Zero-terminated 8-bit text, valid while the string lives unchanged.
  const char* ConvertToChar() const { return text_.c_str(); }
  // With a null buffer sets *size to the number of UTF-8 bytes; with a buffer of at least *size
  // bytes copies them (without terminator). Returns 0.
  int ConvertToUTF8(char* buffer, int* size) const;

  const std::string& str() const& { return text_; }
  std::string&& str() && { return std::move(text_); }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

// 8-bit text: print formats, failure texts and search conditions.
class VakString {
 public:
  VakString() = default;
  VakString(const char* text) : text_(text ? text : "") {}  // NOLINT
  VakString(std::string text) : text_(std::move(text)) {}   // NOLINT
  VakString& operator+=(const VakString& other) {
    text_ += other.text_;
    return *this;
  }
  friend VakString operator+(VakString lhs, const VakString& rhs) { return lhs += rhs; }
  friend VakString operator+(VakString lhs, const char* rhs) { return lhs += VakString(rhs); }
  friend VakString operator+(const char* lhs, const VakString& rhs) {
    return VakString(lhs) += rhs;
  }
  bool operator==(const VakString& other) const = default;
  bool operator==(const char* other) const { return text_ == (other ? other : ""); }
  const char* ConvertToChar() const { return text_.c_str(); }
  int GetLength() const { return static_cast<int>(text_.size()); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// The string in which a session argument is returned.
class VakSysTSUnicodeString : public VakUnicodeString {
 public:
  using VakUnicodeString::VakUnicodeString;
  VakSysTSUnicodeString() = default;
};

// UTF-8 text handed to the JSON reader. Made from an lvalue string it only refers to it (the
// source must outlive it, as in `obj.LoadFromString(VakOmxUTF8String(text))`); made from a
// temporary it takes the text over. No copy of the text is made either way.
class VakOmxUTF8String {
 public:
  explicit VakOmxUTF8String(const VakUnicodeString& text) : view_(text.view()) {}
  explicit VakOmxUTF8String(VakUnicodeString&& text)
      : owned_(std::move(text).str()), view_(owned_) {}
  explicit VakOmxUTF8String(const char* text) : owned_(text ? text : ""), view_(owned_) {}
  // Only refers to the bytes, which must outlive it.
  explicit VakOmxUTF8String(std::string_view bytes) : view_(bytes) {}
  VakOmxUTF8String(const VakOmxUTF8String&) = delete;
  VakOmxUTF8String& operator=(const VakOmxUTF8String&) = delete;
  std::string_view view() const { return view_; }
  // Whether the text is held here; if so, Take gives it away.
  bool Owns() const { return !owned_.empty() && view_.data() == owned_.data(); }
  std::string Take() && {
    view_ = {};
    return std::move(owned_);
  }

 private:
  std::string owned_;
  std::string_view view_;
};

// A file path given to the JSON file reader.
class VakOmxFilePath {
 public:
  explicit VakOmxFilePath(const VakOmxUTF8String& path) : path_(path.view()) {}
  explicit VakOmxFilePath(std::string path) : path_(std::move(path)) {}
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

// A JSON member name.
class VakOmxKeyString {
 public:
  VakOmxKeyString(const char* key) : key_(key ? key : "") {}         // NOLINT
  VakOmxKeyString(const VakUnicodeString& key) : key_(key.str()) {}  // NOLINT
  VakOmxKeyString(std::string_view key) : key_(key) {}               // NOLINT
  std::string_view view() const { return key_; }

 private:
  std::string key_;
};
