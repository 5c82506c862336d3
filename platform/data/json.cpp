/*
 * Parses JSON text into a flat tape of 64-bit words and serves objects and arrays as light handles
 * on it. The parser's callbacks go to a builder that appends words and patches a container's
 * header when it closes. A handle holds either a shared tape with a node position or a shared
 * Boost.JSON tree, and reads look in whichever form is present. The first change to a parsed value
 * builds a tree from its tape, drops the tape and edits the tree, which is copied first if other
 * handles share it. Positions of array elements given by callers count from 1.
 */
#include "platform/data/json.h"

#include <algorithm>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "platform/data/faults.h"
#include "platform/data/json_int.h"
#include "platform/data/json_tape.h"
#include "platform/data/result.h"

namespace json = boost::json;
using vak_detail::JsonTape;
using vak_detail::TapeKind;

namespace {

// ---- Parsing into a tape -------------------------------------------------------------------

class TapeBuilder {
 public:
  // The parser requires these four limits of its handler and refuses anything larger. The largest
  // size_t leaves sizes unlimited here; nesting is limited separately, by max_depth in Parse.
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  // The length of the number that ended the parse, which reports the offset after it.
  std::size_t refusedNumberLength = 0;

  // With `inPlace`, strings whose bytes lie unchanged in `text` are read there.
  TapeBuilder(JsonTape& tape, std::string_view text, bool inPlace)
      : t_(tape), text_(text), inPlace_(inPlace) {}

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return Open(TapeKind::kObject); }
  bool on_object_end(std::size_t, boost::system::error_code&) { return Close(); }
  bool on_array_begin(boost::system::error_code&) { return Open(TapeKind::kArray); }
  bool on_array_end(std::size_t, boost::system::error_code&) { return Close(); }
  // A string may arrive in several pieces. The earlier ones gather in pending_, and the closing
  // callback joins its own piece to them through Store, which empties pending_ for the next
  // string.
  bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
    pending_.append(part.data(), part.size());
    return true;
  }
  // Pushes the name without calling Value: a member is counted when its value begins, so the count
  // of an object is its number of members and not of words.
  bool on_key(json::string_view last, std::size_t, boost::system::error_code&) {
    if (pending_.empty() && InText(last)) {
      t_.Push(InPlaceWord(last));
      return true;
    }
    // Member names repeat in every item of a large answer: each distinct short name is stored
    // once.
    if (!pending_.empty() || last.size() > kSharedKeyBytes) {
      t_.Push(JsonTape::Word(TapeKind::kString, Store(last)));
      return true;
    }
    const std::string_view name(last.data(), last.size());
    auto it = keys_.find(name);
    if (it == keys_.end()) {
      const std::uint64_t payload = t_.AddString(name);
      const std::uint64_t word = JsonTape::Word(TapeKind::kString, payload);
      // The map's key is a view of the tape's own copy, not of `last`, whose bytes belong to the
      // parser. Once the map is full, names already in it are still shared, while new ones are
      // stored at each occurrence.
      if (keys_.size() < kSharedKeys) keys_.emplace(t_.String(word), payload);
      t_.Push(word);
      return true;
    }
    t_.Push(JsonTape::Word(TapeKind::kString, it->second));
    return true;
  }
  bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
    pending_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view last, std::size_t, boost::system::error_code&) {
    // Value has to run before the push, as it records the current tape size as the place of this
    // element.
    Value(Size::kOneWord);
    if (pending_.empty() && InText(last)) {
      t_.Push(InPlaceWord(last));
    } else {
      t_.Push(JsonTape::Word(TapeKind::kString, Store(last)));
    }
    return true;
  }
  bool on_number_part(json::string_view part, boost::system::error_code&) {
    number_.append(part.data(), part.size());
    return true;
  }
  bool on_int64(std::int64_t v, json::string_view, boost::system::error_code&) {
    // Digits gathered by on_number_part are needed only by on_double. They are dropped here too,
    // or they would be put in front of the next number read from its text.
    number_.clear();
    if (v >= JsonTape::kSmallIntMin && v <= JsonTape::kSmallIntMax) return SmallInt(v);
    return Number(TapeKind::kInt64, static_cast<std::uint64_t>(v));
  }
  bool on_uint64(std::uint64_t v, json::string_view, boost::system::error_code&) {
    number_.clear();
    // A small value gets the same one-word form as in on_int64, so its form on the tape does not
    // depend on which callback delivered it.
    if (v <= static_cast<std::uint64_t>(JsonTape::kSmallIntMax)) {
      return SmallInt(static_cast<std::int64_t>(v));
    }
    return Number(TapeKind::kUint64, v);
  }
  bool on_double(double v, json::string_view last, boost::system::error_code& ec) {
    if (!std::isfinite(v)) {
      // The parser makes an infinity of a number beyond the range of a double, and a NaN of a
      // zero with a huge exponent. The first cannot be held or written back as JSON, so the text
      // is refused; the second is read again from its text, which gives 0.
      number_.append(last.data(), last.size());
      const char* end = number_.data() + number_.size();
      const auto [ptr, err] = std::from_chars(number_.data(), end, v);
      const std::size_t length = number_.size();
      number_.clear();
      // For 1e400 from_chars reports a result out of range and the parse ends here; for a zero
      // with a huge exponent it yields 0, which is stored like other doubles.
      if (err != std::errc{} || ptr != end || !std::isfinite(v)) {
        refusedNumberLength = length;
        ec = json::error::exponent_overflow;
        return false;
      }
    }
    number_.clear();
    std::uint64_t bits = 0;
    // The second word holds the bit pattern of the double, so no digits are lost; ToValue copies
    // the bits back the same way.
    std::memcpy(&bits, &v, sizeof bits);
    return Number(TapeKind::kDouble, bits);
  }
  bool on_bool(bool v, boost::system::error_code&) {
    Value(Size::kOneWord);
    t_.Push(JsonTape::Word(v ? TapeKind::kTrue : TapeKind::kFalse, 0));
    return true;
  }
  bool on_null(boost::system::error_code&) {
    Value(Size::kOneWord);
    t_.Push(JsonTape::Word(TapeKind::kNull, 0));
    return true;
  }
  // Parse leaves comments disabled in its options; these two exist because the parser demands them
  // of a handler.
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  struct Container {
    // Index of the container's first word. Close uses it to fill in the header, and ListPlaces to
    // work out where the elements lie.
    std::size_t start;
    std::size_t count;
    bool isArray;
    bool oneWordElements;
    std::size_t firstElement;  // in elements_
  };

  // A value begins in the innermost container. The places of an array's elements are listed
  // only once one of them takes more than one word: until then they follow from their rank. An
  // object or array inside counts once it is closed, as an empty one takes one word.
  enum class Size { kOneWord, kTwoWords, kContainer };
  // Must be called once for each value, before its first word is pushed. At the root no container
  // is open and there is nothing to count.
  void Value(Size size) {
    if (open_.empty()) return;
    Container& c = open_.back();
    if (c.isArray) {
      if (!c.oneWordElements) {
        elements_.push_back(t_.size);
      } else if (size == Size::kTwoWords) {
        // In [true, null, 2.5, true] at word 0, the header takes words 0 to 2. At 2.5 the rank is
        // 2 and the tape size 5, so places 3, 4 and 5 are listed; the last element then adds 7,
        // since 2.5 took two words.
        ListPlaces(c, c.count, t_.size);
      }
    }
    ++c.count;
  }
  // Lists the places of the `rank` elements of `c` before the one at `at`, then its own.
  void ListPlaces(Container& c, std::size_t rank, std::size_t at) {
    c.oneWordElements = false;
    // Elements before this one took one word each, directly after the three header words, so their
    // places can be computed now.
    for (std::size_t k = 0; k < rank; ++k) elements_.push_back(c.start + 3 + k);
    elements_.push_back(at);
  }
  bool InText(json::string_view s) const {
    // A string with escapes is decoded into a buffer of the parser, so its bytes lie outside the
    // text and it has to be copied. Lengths and offsets beyond what a tape word can hold also fall
    // back to a copy.
    if (!inPlace_ || s.size() > JsonTape::kMaxInPlaceLength) return false;
    const char* begin = text_.data();
    if (s.data() < begin || s.data() + s.size() > begin + text_.size()) return false;
    return static_cast<std::size_t>(s.data() - begin) <= JsonTape::kMaxInPlaceOffset;
  }
  std::uint64_t InPlaceWord(json::string_view s) const {
    return JsonTape::Word(
        TapeKind::kString,
        JsonTape::InPlacePayload(static_cast<std::size_t>(s.data() - text_.data()), s.size()));
  }
  bool SmallInt(std::int64_t v) {
    Value(Size::kOneWord);
    t_.Push(JsonTape::SmallIntWord(v));
    return true;
  }
  bool Number(TapeKind kind, std::uint64_t bits) {
    Value(Size::kTwoWords);
    t_.Push(JsonTape::Word(kind, 0));
    t_.Push(bits);
    return true;
  }
  bool Open(TapeKind kind) {
    Value(Size::kContainer);
    // Value ran first, so a place it listed for this container in its parent lies below
    // firstElement and survives the resize in Close.
    open_.push_back({t_.size, 0, kind == TapeKind::kArray, true, elements_.size()});
    // The words pushed here are placeholders: the end of the container, the count and, for an
    // array, the reference to its list of places are known only in Close.
    t_.Push(JsonTape::Word(kind, 0));
    t_.Push(0);
    if (kind == TapeKind::kArray) t_.Push(0);
    return true;
  }
  bool Close() {
    const Container c = open_.back();
    open_.pop_back();
    if (c.count == 0) {  // one word
      // An empty container keeps just its first word, so the count and the array's third word are
      // taken off again. Its parent can then go on computing places: in [{}, {}] the elements are
      // at 3 and 4.
      t_.Pop();
      if (c.isArray) t_.Pop();
      t_.Ref(c.start) = JsonTape::Word(c.isArray ? TapeKind::kArray : TapeKind::kObject, t_.size);
      return true;
    }
    std::uint64_t third = 0;
    if (c.isArray && !c.oneWordElements) {
      // The third word is the index in `offsets` of the first listed place, plus 1, so that 0 can
      // mean that the elements take one word each and need no list.
      third = t_.offsets.size() + 1;
      if (t_.offsets.empty() && c.firstElement == 0) {
        t_.offsets.swap(elements_);  // the largest array usually: its list moves, uncopied
      } else {
        t_.offsets.insert(t_.offsets.end(),
                          elements_.begin() + static_cast<std::ptrdiff_t>(c.firstElement),
                          elements_.end());
      }
    }
    // Drops this array's places from the shared stack, leaving those of the arrays around it. This
    // must come before ListPlaces below, which appends the parent's places at the same end.
    if (c.isArray) elements_.resize(c.firstElement);
    t_.Ref(c.start) = JsonTape::Word(c.isArray ? TapeKind::kArray : TapeKind::kObject, t_.size);
    t_.Ref(c.start + 1) = c.count;
    if (c.isArray) t_.Ref(c.start + 2) = third;
    // A container that was not empty takes more than one word, so a parent that had no list needs
    // one now. Its count already includes this child: for [true, {"a": null}] the rank is 1, and
    // places 3 and 4 are listed.
    if (!open_.empty() && open_.back().isArray && open_.back().oneWordElements) {
      ListPlaces(open_.back(), open_.back().count - 1, c.start);
    }
    return true;
  }
  std::uint64_t Store(json::string_view last) {
    // Without earlier pieces the string goes to the tape directly, saving a copy through pending_.
    if (pending_.empty()) return t_.AddString(std::string_view(last.data(), last.size()));
    pending_.append(last.data(), last.size());
    const std::uint64_t payload = t_.AddString(pending_);
    pending_.clear();
    return payload;
  }

  static constexpr std::size_t kSharedKeyBytes = 64;
  static constexpr std::size_t kSharedKeys = 1024;

  JsonTape& t_;
  std::string_view text_;
  bool inPlace_;
  std::unordered_map<std::string_view, std::uint64_t> keys_;  // views into the tape's chunks
  std::vector<Container> open_;
  std::vector<std::uint64_t> elements_;
  std::string pending_;
  std::string number_;  // a number split over several parts of the text
};

// ---- Tape to tree --------------------------------------------------------------------------

json::value ToValue(const JsonTape& t, std::size_t i);

// Members follow the two header words as a one-word key and then the value, whose length varies.
json::object ToObject(const JsonTape& t, std::size_t node) {
  json::object o;
  const std::size_t n = t.Count(node);
  o.reserve(n);
  std::size_t i = node + 2;
  for (std::size_t m = 0; m < n; ++m) {
    const std::string_view key = t.String(t.At(i));
    // A repeated key keeps its last value: {"a": 1, "a": 2} gives one member with 2. The reserved
    // size is therefore an upper bound.
    o.insert_or_assign(json::string_view(key.data(), key.size()), ToValue(t, i + 1));
    // Next steps over the whole value at i + 1, nested containers included, to the key of the next
    // member.
    i = t.Next(i + 1);
  }
  return o;
}

json::array ToArray(const JsonTape& t, std::size_t node) {
  json::array a;
  const std::size_t n = t.Count(node);
  a.reserve(n);
  for (std::size_t k = 0; k < n; ++k) a.push_back(ToValue(t, t.Element(node, k)));
  return a;
}

// Recurses through ToObject and ToArray; the depth limit set in Parse bounds the recursion for
// parsed text.
json::value ToValue(const JsonTape& t, std::size_t i) {
  const std::uint64_t word = t.At(i);
  switch (JsonTape::Kind(word)) {
    case TapeKind::kNull:
      return nullptr;
    case TapeKind::kTrue:
      return true;
    case TapeKind::kFalse:
      return false;
    case TapeKind::kString: {
      const std::string_view s = t.String(word);
      return json::string(json::string_view(s.data(), s.size()));
    }
    case TapeKind::kSmallInt:
      return JsonTape::SmallInt(word);
    case TapeKind::kInt64:
      return static_cast<std::int64_t>(t.At(i + 1));
    case TapeKind::kUint64:
      return t.At(i + 1);
    case TapeKind::kDouble: {
      const std::uint64_t bits = t.At(i + 1);
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case TapeKind::kObject:
      return ToObject(t, i);
    case TapeKind::kArray:
      return ToArray(t, i);
  }
  return nullptr;
}

// ---- Shared helpers ------------------------------------------------------------------------

const json::object& EmptyObject() {
  // Handed out by reference for handles that hold nothing, so it has to outlive each call; being
  // shared, it must not be changed.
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
  // The aliasing constructor counts references on the whole tree while pointing at the child.
  // While another handle holds the tree, the child's use_count is above 1, so Unique copies the
  // child before a write and the parent stays unchanged.
  return std::shared_ptr<T>(owner, const_cast<T*>(&child));
}

// Makes `p` the only owner of its content, copying it out of a shared tree when needed.
template <class T>
T& Unique(std::shared_ptr<T>& p) {
  if (!p) {
    p = std::make_shared<T>();
  } else if (p.use_count() > 1) {
    // The explicit default storage makes the copy independent of the memory resource the shared
    // tree uses.
    p = std::make_shared<T>(*p, json::storage_ptr());
  }
  return *p;
}

// Leaves `out` untouched when it returns false. A double is refused even when it has a whole
// value, such as 2.0.
bool TapeToInt(const JsonTape& t, std::size_t i, int& out) {
  const TapeKind kind = JsonTape::Kind(t.At(i));
  if (kind == TapeKind::kSmallInt || kind == TapeKind::kInt64) {
    const auto v = kind == TapeKind::kSmallInt ? JsonTape::SmallInt(t.At(i))
                                               : static_cast<std::int64_t>(t.At(i + 1));
    // Values are refused rather than cut: with a 32-bit int, 3000000000 gives false.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
  }
  if (kind == TapeKind::kUint64) {
    const std::uint64_t v = t.At(i + 1);
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(v);
    return true;
  }
  return false;
}

}  // namespace

namespace vak_detail {

namespace {

// What is wrong with text that did not parse, for people.
std::string ParseFailure(const boost::system::error_code& ec, std::size_t offset) {
  std::string why;
  // write_some stops after one complete value without an error, so text left over is recognised by
  // the offset alone.
  if (!ec) {
    why = "more text after the JSON value";
  } else if (ec == json::error::exponent_overflow) {
    why = "a number beyond the range of a double";
  } else if (ec == json::error::too_deep) {
    // The number in this message has to match max_depth in Parse.
    why = "nested deeper than 512 levels";
  } else {
    why = ec.message();
  }
  return why + " at offset " + std::to_string(offset);
}

// Returns null on failure and then fills `why` if it is given. A tape that is returned has at
// least one word, which lets callers read word 0 unchecked.
std::shared_ptr<JsonTape> Parse(std::shared_ptr<JsonTape> tape, std::string_view text, bool inPlace,
                                std::string* why = nullptr) {
  // Words for strings in place hold offsets from the start of this same text, so the tape needs
  // that address to resolve them.
  if (inPlace) tape->source = text.data();
  json::parse_options options;
  options.max_depth = 512;
  json::basic_parser<TapeBuilder> parser(options, *tape, text, inPlace);
  boost::system::error_code ec;
  // The first argument says that no more text follows, so a value cut short is an error instead of
  // a pause.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || used != text.size() || tape->size == 0) {
    // A refused number is reported where it begins.
    const std::size_t start = ec == json::error::exponent_overflow
                                  ? used - std::min(used, parser.handler().refusedNumberLength)
                                  : used;
    if (why) *why = ParseFailure(ec, start);
    return nullptr;
  }
  return tape;
}

}  // namespace

std::shared_ptr<const JsonTape> ParseTape(std::string_view text) {
  return Parse(std::make_shared<JsonTape>(), text, false);
}

// The tape refers to the caller's bytes, so they must stay in place and unchanged for as long as
// the tape or any handle on it is used.
std::shared_ptr<const JsonTape> ParseTapeInPlace(std::string_view text) {
  return Parse(std::make_shared<JsonTape>(), text, true);
}

std::shared_ptr<const JsonTape> ParseTapeOwning(std::string&& text) {
  auto tape = std::make_shared<JsonTape>();
  tape->ownedSource = std::move(text);
  // The view is taken after the move into the tape, as moving a short string may copy its
  // characters to a new address. The string lives in the shared tape object, so passing the
  // pointer on does not move it.
  const std::string_view view = tape->ownedSource;
  return Parse(std::move(tape), view, true);
}

}  // namespace vak_detail

// ---- Reads shared by objects and arrays ----------------------------------------------------

namespace {

const json::value* At(const json::array& a, int i) {
  // The lower bound is tested first: a negative index cast to size_t would become huge, and 0
  // would wrap when 1 is subtracted.
  if (i < 1 || static_cast<std::size_t>(i) > a.size()) return nullptr;
  return &a[static_cast<std::size_t>(i - 1)];
}

// The tape position of element `i` (from 1) of the array at `node`, or 0 when there is none.
std::size_t TapeElement(const JsonTape& t, std::size_t node, int i) {
  // Returning 0 for no element is unambiguous, since word 0 of a tape belongs to the root value,
  // which is not an element of anything.
  if (i < 1 || static_cast<std::size_t>(i) > t.Count(node)) return 0;
  return t.Element(node, static_cast<std::size_t>(i - 1));
}

}  // namespace

// An object and an array are read the same way once a member or an element is found: these
// reads serve both, for either form a value takes (on a parsed tape or in a tree).
struct vak_detail::JsonReads {
  // A member or an element: its place on the holder's tape (0: none), or its value in the
  // holder's tree (null: none).
  struct Slot {
    std::size_t at = 0;
    const json::value* value = nullptr;
  };

  static Slot Find(const VakOmxJsonObject& o, const VakOmxKeyString& key) {
    if (o.tape_) return {o.tape_->Member(o.node_, key.view()), nullptr};
    return {0, o.Native().if_contains(key.view())};
  }
  static Slot Find(const VakOmxJsonArray& a, int i) {
    if (a.tape_) return {TapeElement(*a.tape_, a.node_, i), nullptr};
    return {0, At(a.Native(), i)};
  }

  template <class Holder, class Where>
  static bool Has(const Holder& h, const Where& where) {
    const Slot s = Find(h, where);
    return s.at != 0 || s.value != nullptr;
  }

  // The view points into the holder's tape or tree, or into the source text for strings in place,
  // so it is valid only while that storage lives unchanged. `out` is not touched on failure.
  template <class Holder, class Where>
  static bool StringView(const Holder& h, const Where& where, std::string_view& out) {
    const Slot s = Find(h, where);
    if (h.tape_) {
      if (s.at == 0 || JsonTape::Kind(h.tape_->At(s.at)) != TapeKind::kString) return false;
      out = h.tape_->String(h.tape_->At(s.at));
      return true;
    }
    if (!s.value || !s.value->is_string()) return false;
    out = std::string_view(s.value->get_string());
    return true;
  }

  template <class Holder, class Where>
  static bool Int(const Holder& h, const Where& where, int& out) {
    const Slot s = Find(h, where);
    if (h.tape_) return s.at != 0 && TapeToInt(*h.tape_, s.at, out);
    return s.value && vak_detail::JsonToInt(*s.value, out);
  }

  // The object or array found into `out`, sharing the holder's tape or tree.
  template <class Out, class Holder, class Where>
  static bool Container(const Holder& h, const Where& where, Out& out) {
    constexpr bool kObject = std::is_same_v<Out, VakOmxJsonObject>;
    // The slot is found before `out` changes, so `out` may be the holder itself, as when walking
    // down a tree with one variable.
    const Slot s = Find(h, where);
    if (h.tape_) {
      const TapeKind kind = kObject ? TapeKind::kObject : TapeKind::kArray;
      if (s.at == 0 || JsonTape::Kind(h.tape_->At(s.at)) != kind) return false;
      OnTape(out, h.tape_, s.at);
      return true;
    }
    if constexpr (kObject) {
      if (!s.value || !s.value->is_object()) return false;
      // A value was found, so h.p_ is set: with a null pointer the lookup goes to the shared empty
      // container and finds nothing.
      out = Out::FromNative(Alias(h.p_, s.value->get_object()));
    } else {
      if (!s.value || !s.value->is_array()) return false;
      out = Out::FromNative(Alias(h.p_, s.value->get_array()));
    }
    return true;
  }

  // Points `out` at `node` of `tape`. A loop that reads item after item into one value takes
  // no new reference to the tape each time, which threads reading one answer would all write.
  template <class Out>
  static void OnTape(Out& out, const std::shared_ptr<const JsonTape>& tape, std::size_t node) {
    if (out.tape_ != tape) out.tape_ = tape;
    out.node_ = node;
    out.p_.reset();
    ForgetNative(out);
    // An array handle may have been marked invalid by text that did not parse; pointing it at a
    // real array clears that.
    if constexpr (!std::is_same_v<Out, VakOmxJsonObject>) out.valid_ = true;
  }

  // The tree of a value: built from its tape, or its own.
  static json::object Tree(const VakOmxJsonObject& o) {
    // Both branches give a separate deep copy, which the caller may change or store without
    // affecting the handle.
    return o.tape_ ? ToObject(*o.tape_, o.node_) : o.Native();
  }
  static json::array Tree(const VakOmxJsonArray& a) {
    return a.tape_ ? ToArray(*a.tape_, a.node_) : a.Native();
  }

  // Native() of a parsed value: its tree, built by the first call. Threads that call at once
  // may each build one; the first published is kept and the others are dropped.
  template <class T, class Holder>
  static const T& Native(const Holder& h, const T& empty) {
    if (!h.tape_) return h.p_ ? *h.p_ : empty;
    // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
    // sees the finished tree.
    if (const T* built = h.native_.load(std::memory_order_acquire)) return *built;
    auto tree = std::make_unique<T>(Tree(h));
    T* expected = nullptr;
    if (h.native_.compare_exchange_strong(expected, tree.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
      // Ownership passes from the unique_ptr to the holder, and ForgetNative deletes the tree
      // later. The reference ends when the holder is assigned to, changed or destroyed.
      return *tree.release();
    }
    // Another thread published first. `expected` now holds its tree, and the unique_ptr frees the
    // one built here.
    return *expected;
  }
  template <class Holder>
  static void ForgetNative(const Holder& h) {
    // Requires that no other thread is using the holder, since a tree whose reference was handed
    // out is deleted here.
    delete h.native_.exchange(nullptr, std::memory_order_relaxed);
  }

  // Turns a parsed value into an editable tree before a change.
  template <class T, class Holder>
  static void Detach(Holder& h) {
    if (!h.tape_) return;
    // The tree is built while the tape is still held. Only this handle changes form; others on the
    // same tape keep reading it.
    h.p_ = std::make_shared<T>(Tree(h));
    h.tape_.reset();
    ForgetNative(h);
  }

  template <class Holder>
  static VakUnicodeString Text(const Holder& h) {
    // The tree is a temporary and is not kept for Native(), so each call on a parsed value builds
    // it again. Repeated keys come out once.
    if (h.tape_) return VakUnicodeString(json::serialize(Tree(h)));
    return VakUnicodeString(json::serialize(h.Native()));
  }

  // Copy and move of the parts that make a value; the tree Native() built stays with its owner.
  template <class Holder>
  static void Assign(Holder& to, const Holder& from) {
    to.p_ = from.p_;
    to.tape_ = from.tape_;
    to.node_ = from.node_;
    // The tree cached earlier was built from the old content and would otherwise be returned by
    // the next Native().
    ForgetNative(to);
  }
  template <class Holder>
  static void Move(Holder& to, Holder& from) {
    to.p_ = std::move(from.p_);
    to.tape_ = std::move(from.tape_);
    to.node_ = from.node_;
    // The target's old tree has to be deleted before the pointer is overwritten, or it would leak.
    // The source is left with neither tape nor tree and reads as empty.
    ForgetNative(to);
    to.native_.store(from.native_.exchange(nullptr, std::memory_order_relaxed),
                     std::memory_order_relaxed);
  }
};

using vak_detail::JsonReads;

// ---- VakOmxJsonObject ----------------------------------------------------------------------

VakOmxJsonObject::VakOmxJsonObject() = default;
VakOmxJsonObject::~VakOmxJsonObject() { JsonReads::ForgetNative(*this); }
// native_ is left out on purpose: each handle deletes its own cached tree, and a shared pointer
// value would be deleted twice.
VakOmxJsonObject::VakOmxJsonObject(const VakOmxJsonObject& other)
    : p_(other.p_), tape_(other.tape_), node_(other.node_) {}
VakOmxJsonObject::VakOmxJsonObject(VakOmxJsonObject&& other) noexcept {
  JsonReads::Move(*this, other);
}
VakOmxJsonObject& VakOmxJsonObject::operator=(const VakOmxJsonObject& other) {
  if (this != &other) JsonReads::Assign(*this, other);
  return *this;
}
VakOmxJsonObject& VakOmxJsonObject::operator=(VakOmxJsonObject&& other) noexcept {
  if (this != &other) JsonReads::Move(*this, other);
  return *this;
}

VakOmxJsonObject VakOmxJsonObject::OnTape(std::shared_ptr<const JsonTape> tape, std::size_t node) {
  VakOmxJsonObject o;
  o.tape_ = std::move(tape);
  o.node_ = node;
  return o;
}

void VakOmxJsonObject::Detach() { JsonReads::Detach<json::object>(*this); }

const json::object& VakOmxJsonObject::Native() const {
  return JsonReads::Native(*this, EmptyObject());
}

json::object& VakOmxJsonObject::MutableNative() {
  Detach();
  return Unique(p_);
}

VakOmxJsonObject VakOmxJsonObject::FromNative(std::shared_ptr<json::object> shared) {
  VakOmxJsonObject o;
  o.p_ = std::move(shared);
  return o;
}

int VakOmxJsonObject::Load(std::shared_ptr<const vak_detail::JsonTape> tape) {
  // A root that is an array or a plain value is refused like text that did not parse. The tape is
  // taken over only after this check, so the handle stays as the caller left it.
  if (!tape || JsonTape::Kind(tape->At(0)) != TapeKind::kObject) return VAK_E_PARSE;
  tape_ = std::move(tape);
  node_ = 0;
  return VAK_S_OK;
}

// The handle is emptied before parsing, so a failed load leaves an empty object and not the
// previous content.
int VakOmxJsonObject::LoadFromString(const VakOmxUTF8String& text) {
  *this = VakOmxJsonObject();
  return Load(vak_detail::ParseTape(text.view()));
}

int VakOmxJsonObject::LoadFromString(VakOmxUTF8String&& text) {
  *this = VakOmxJsonObject();
  // Text that only refers to someone else's bytes cannot be handed to the tape, so its strings are
  // copied. Owned text moves into the tape and its strings are read in place.
  if (!text.Owns()) return Load(vak_detail::ParseTape(text.view()));
  return Load(vak_detail::ParseTapeOwning(std::move(text).Take()));
}

int VakOmxJsonObject::LoadFromString(const VakOmxUTF8String& text, std::string& why) {
  *this = VakOmxJsonObject();
  why.clear();
  auto tape = vak_detail::Parse(std::make_shared<JsonTape>(), text.view(), false, &why);
  if (!tape) return VAK_E_PARSE;
  const int rc = Load(std::move(tape));
  // The text parsed but its root is of another kind. VakJsonTextFault compares with this exact
  // wording, so the two must change together.
  if (rc < 0) why = "not a JSON object";
  return rc;
}

int VakOmxJsonObject::LoadFromStringInPlace(const VakOmxUTF8String& text) {
  *this = VakOmxJsonObject();
  return Load(vak_detail::ParseTapeInPlace(text.view()));
}

int VakOmxJsonObject::LoadFromFilePath(const VakOmxFilePath& path) {
  *this = VakOmxJsonObject();
  // The fault is checked after the object was emptied, so an injected failure leaves the same
  // state as a real one.
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kReadFile)) return VAK_E_INJECTED;
  std::ifstream in(path.str(), std::ios::binary);
  if (!in) return VAK_E_NOTFOUND;
  std::ostringstream content;
  content << in.rdbuf();
  if (!in.good() && !in.eof()) return VAK_E_FAIL;
  // An empty file opens normally and fails here with VAK_E_PARSE, as empty text yields no tape.
  return LoadFromString(VakOmxUTF8String(VakUnicodeString(std::move(content).str())));
}

VakUnicodeString VakOmxJsonObject::ToString() const { return JsonReads::Text(*this); }

bool VakOmxJsonObject::IsEmpty() const {
  if (tape_) return tape_->Count(node_) == 0;
  return Native().empty();
}

int VakOmxJsonObject::Size() const {
  if (!tape_) return static_cast<int>(Native().size());
  const std::size_t n = tape_->Count(node_);
  // With at most one member no key can repeat, so the set is not needed.
  if (n <= 1) return static_cast<int>(n);
  // The tape keeps each occurrence, while the tree merges them. Counting distinct keys makes {"a":
  // 1, "a": 2} report 1 in both forms. The views point into the tape, so no key is copied.
  std::unordered_set<std::string_view> keys;  // a repeated key is one member
  std::size_t i = node_ + 2;
  for (std::size_t m = 0; m < n; ++m) {
    keys.insert(tape_->String(tape_->At(i)));
    i = tape_->Next(i + 1);
  }
  return static_cast<int>(keys.size());
}

bool VakOmxJsonObject::Has(const VakOmxKeyString& key) const { return JsonReads::Has(*this, key); }

VakUnicodeString VakOmxJsonObject::OptString(const VakOmxKeyString& key,
                                             const VakUnicodeString& def) const {
  std::string_view s;
  return JsonReads::StringView(*this, key, s) ? VakUnicodeString(s) : def;
}

int VakOmxJsonObject::GetString(const VakOmxKeyString& key, VakUnicodeString& out) const {
  std::string_view s;
  // A member of another type counts as missing, and `out` is cleared so that no earlier value
  // remains in it.
  if (!JsonReads::StringView(*this, key, s)) {
    out.Clear();
    return VAK_E_NOTFOUND;
  }
  out.Assign(s);
  return VAK_S_OK;
}

int VakOmxJsonObject::GetStringView(const VakOmxKeyString& key, std::string_view& out) const {
  out = {};
  return JsonReads::StringView(*this, key, out) ? VAK_S_OK : VAK_E_NOTFOUND;
}

int VakOmxJsonObject::OptInteger(const VakOmxKeyString& key, int def) const {
  int out = def;
  // The default also covers values that do not fit: in parsed text a string, a double or a number
  // outside the range of int gives `def`.
  return JsonReads::Int(*this, key, out) ? out : def;
}

VakOmxJsonObject VakOmxJsonObject::OptJsonObject(const VakOmxKeyString& key) const {
  VakOmxJsonObject out;
  // The code can be ignored because GetJsonObject resets `out` to an empty object when it fails.
  GetJsonObject(key, out);
  return out;
}

VakOmxJsonArray VakOmxJsonObject::OptJsonArray(const VakOmxKeyString& key) const {
  VakOmxJsonArray out;
  GetJsonArray(key, out);
  return out;
}

int VakOmxJsonObject::GetJsonArray(const VakOmxKeyString& key, VakOmxJsonArray& out) const {
  if (JsonReads::Container(*this, key, out)) return VAK_S_OK;
  // Resetting `out` means that a loop reusing one variable does not see the array of an earlier
  // member.
  out = VakOmxJsonArray();
  return VAK_E_NOTFOUND;
}

int VakOmxJsonObject::GetJsonObject(const VakOmxKeyString& key, VakOmxJsonObject& out) const {
  if (JsonReads::Container(*this, key, out)) return VAK_S_OK;
  out = VakOmxJsonObject();
  return VAK_E_NOTFOUND;
}

int VakOmxJsonObject::PutString(const VakOmxKeyString& key, const VakUnicodeString& value) {
  json::string copy(value.view());  // before changing this object: `value` may live in it
  MutableNative().insert_or_assign(key.view(), std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonObject::PutInteger(const VakOmxKeyString& key, long long value) {
  MutableNative().insert_or_assign(key.view(), static_cast<std::int64_t>(value));
  return VAK_S_OK;
}

int VakOmxJsonObject::PutJsonObject(const VakOmxKeyString& key, const VakOmxJsonObject& value) {
  // The copy is taken before this object changes, as `value` may be this object or share its tree.
  // Putting an object into itself stores its state from before the call, and later changes to
  // `value` do not show here.
  json::object copy = JsonReads::Tree(value);
  MutableNative().insert_or_assign(key.view(), std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonObject::PutJsonArray(const VakOmxKeyString& key, const VakOmxJsonArray& value) {
  json::array copy = JsonReads::Tree(value);
  MutableNative().insert_or_assign(key.view(), std::move(copy));
  return VAK_S_OK;
}

// ---- VakOmxJsonArray -----------------------------------------------------------------------

VakOmxJsonArray::VakOmxJsonArray() = default;
VakOmxJsonArray::~VakOmxJsonArray() { JsonReads::ForgetNative(*this); }
VakOmxJsonArray::VakOmxJsonArray(const VakOmxJsonArray& other)
    : p_(other.p_), tape_(other.tape_), node_(other.node_), valid_(other.valid_) {}
// Move handles the parts that objects and arrays have in common, so valid_ has to be carried over
// separately here and in the assignments.
VakOmxJsonArray::VakOmxJsonArray(VakOmxJsonArray&& other) noexcept : valid_(other.valid_) {
  JsonReads::Move(*this, other);
}
VakOmxJsonArray& VakOmxJsonArray::operator=(const VakOmxJsonArray& other) {
  if (this != &other) {
    JsonReads::Assign(*this, other);
    valid_ = other.valid_;
  }
  return *this;
}
VakOmxJsonArray& VakOmxJsonArray::operator=(VakOmxJsonArray&& other) noexcept {
  if (this != &other) {
    JsonReads::Move(*this, other);
    valid_ = other.valid_;
  }
  return *this;
}

VakOmxJsonArray::VakOmxJsonArray(const VakUnicodeString& text) {
  auto tape = vak_detail::ParseTape(text.view());
  // Text that does not parse and text whose root is not an array both leave an empty array of
  // length 0; valid_ tells them apart from a real empty array.
  valid_ = tape && JsonTape::Kind(tape->At(0)) == TapeKind::kArray;
  if (valid_) tape_ = std::move(tape);
}

VakOmxJsonArray VakOmxJsonArray::OnTape(std::shared_ptr<const JsonTape> tape, std::size_t node) {
  VakOmxJsonArray a;
  a.tape_ = std::move(tape);
  a.node_ = node;
  return a;
}

void VakOmxJsonArray::Detach() { JsonReads::Detach<json::array>(*this); }

const json::array& VakOmxJsonArray::Native() const {
  return JsonReads::Native(*this, EmptyArray());
}

json::array& VakOmxJsonArray::MutableNative() {
  Detach();
  return Unique(p_);
}

VakOmxJsonArray VakOmxJsonArray::FromNative(std::shared_ptr<json::array> shared) {
  VakOmxJsonArray a;
  a.p_ = std::move(shared);
  return a;
}

int VakOmxJsonArray::Length() const {
  if (tape_) return static_cast<int>(tape_->Count(node_));
  return static_cast<int>(Native().size());
}

int VakOmxJsonArray::GetString(int i, VakUnicodeString& out) const {
  std::string_view s;
  // Unlike the object's GetString, a miss leaves `out` as it was, so callers have to check the
  // code before using it.
  if (!JsonReads::StringView(*this, i, s)) return VAK_E_NOTFOUND;
  out.Assign(s);
  return VAK_S_OK;
}

int VakOmxJsonArray::GetStringView(int i, std::string_view& out) const {
  out = {};
  return JsonReads::StringView(*this, i, out) ? VAK_S_OK : VAK_E_NOTFOUND;
}

int VakOmxJsonArray::GetJsonObject(int i, VakOmxJsonObject& out) const {
  // A miss leaves `out` unchanged here too, so in a loop it may still refer to the previous
  // element.
  return JsonReads::Container(*this, i, out) ? VAK_S_OK : VAK_E_NOTFOUND;
}

int VakOmxJsonArray::GetJsonArray(int i, VakOmxJsonArray& out) const {
  return JsonReads::Container(*this, i, out) ? VAK_S_OK : VAK_E_NOTFOUND;
}

int VakOmxJsonArray::PutString(const VakUnicodeString& value) {
  json::string copy(value.view());
  MutableNative().emplace_back(std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutInteger(long long value) {
  MutableNative().emplace_back(static_cast<std::int64_t>(value));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutJsonObject(const VakOmxJsonObject& value) {
  // Copied before the append, because `value` may refer to a part of this array's own tree.
  json::object copy = JsonReads::Tree(value);
  MutableNative().emplace_back(std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutJsonArray(const VakOmxJsonArray& value) {
  json::array copy = JsonReads::Tree(value);
  MutableNative().emplace_back(std::move(copy));
  return VAK_S_OK;
}

int VakOmxJsonArray::PutJsonObject(int i, const VakOmxJsonObject& value) {
  // Replaces an existing element and does not append: for an array of 3, index 4 is refused.
  // Checking first also means that a refused call does not turn a parsed array into a tree.
  if (i < 1 || i > Length()) return VAK_E_INVALIDARG;
  json::object copy = JsonReads::Tree(value);
  MutableNative()[static_cast<std::size_t>(i - 1)] = std::move(copy);
  return VAK_S_OK;
}

VakUnicodeString VakOmxJsonArray::ToString() const { return JsonReads::Text(*this); }

std::string VakJsonTextFault(std::string_view text) {
  VakOmxJsonObject object;
  std::string why;
  // Gives an empty string for well-formed JSON of any kind: [1, 2] is no fault although it cannot
  // be loaded as an object. For [1e400] it returns "a number beyond the range of a double at
  // offset 1".
  if (object.LoadFromString(VakOmxUTF8String(text), why) >= 0 || why == "not a JSON object") {
    return std::string();
  }
  return why;
}
