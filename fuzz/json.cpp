// The platform's JSON layer against Boost.JSON on the same text: it parses exactly the texts
// that hold one object (or, for an array, one array), and what it reads back from its tape, as
// the document and member by member, is what Boost.JSON parsed.

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <cmath>

#include "fuzz/fuzz_target.h"
#include "platform/data/json.h"

namespace {

namespace json = boost::json;

// Notes whether the text holds a number that Boost.JSON reads as an infinity or a NaN (a number
// beyond the range of a double, a zero with a huge exponent), wherever it stands: also as the
// value of a member given twice, which the parsed value no longer holds (it keeps the last).
class NonFiniteNumbers {
 public:
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  bool seen = false;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t, json::error_code&) { return true; }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t, json::error_code&) { return true; }
  bool on_key_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_key(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return true; }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return true; }
  bool on_double(double d, json::string_view, json::error_code&) {
    seen = seen || !std::isfinite(d);
    return true;
  }
  bool on_bool(bool, json::error_code&) { return true; }
  bool on_null(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

bool HoldsNonFinite(std::string_view text) {
  json::parse_options options;
  options.max_depth = 512;
  json::basic_parser<NonFiniteNumbers> parser(options);
  json::error_code ec;
  parser.write_some(false, text.data(), text.size(), ec);
  return parser.handler().seen;
}

bool Same(const json::value& a, const json::value& b) {
  if (a.is_array() && b.is_array()) {
    const json::array& x = a.get_array();
    const json::array& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!Same(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object() && b.is_object()) {
    const json::object& x = a.get_object();
    const json::object& y = b.get_object();
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
      if (i->key() != j->key() || !Same(i->value(), j->value())) return false;
    }
    return true;
  }
  return a == b;
}

// Boost.JSON's reading of `text`, nested up to 512 deep as the platform's parser allows
// (Boost.JSON's default: 32).
json::value Parse(std::string_view text, boost::system::error_code& ec) {
  json::parse_options options;
  options.max_depth = 512;
  return json::parse(text, ec, {}, options);
}

// Whether `text` is JSON.
bool ParsesBack(const VakUnicodeString& text) {
  boost::system::error_code ec;
  Parse(text.view(), ec);
  return !ec;
}

// Reads every member of `o` through the accessors and compares it with `expected`.
void Walk(const VakOmxJsonObject& o, const json::object& expected, int depth);

void WalkArray(const VakOmxJsonArray& a, const json::array& expected, int depth) {
  ADVFILTER_FUZZ_CHECK(a.Length() == static_cast<int>(expected.size()));
  if (depth > 8) return;
  for (int i = 1; i <= a.Length(); ++i) {
    const json::value& e = expected[static_cast<std::size_t>(i - 1)];
    std::string_view view;
    ADVFILTER_FUZZ_CHECK((a.GetStringView(i, view) >= 0) == e.is_string());
    if (e.is_string()) ADVFILTER_FUZZ_CHECK(view == std::string_view(e.get_string()));
    VakOmxJsonObject child;
    ADVFILTER_FUZZ_CHECK((a.GetJsonObject(i, child) >= 0) == e.is_object());
    if (e.is_object()) Walk(child, e.get_object(), depth + 1);
    VakOmxJsonArray inner;
    ADVFILTER_FUZZ_CHECK((a.GetJsonArray(i, inner) >= 0) == e.is_array());
    if (e.is_array()) WalkArray(inner, e.get_array(), depth + 1);
  }
}

void Walk(const VakOmxJsonObject& o, const json::object& expected, int depth) {
  ADVFILTER_FUZZ_CHECK(o.Size() == static_cast<int>(expected.size()));
  ADVFILTER_FUZZ_CHECK(Same(json::value(o.Native()), json::value(expected)));
  if (depth > 8) return;
  for (const auto& member : expected) {
    const VakOmxKeyString key(std::string_view(member.key()));
    ADVFILTER_FUZZ_CHECK(o.Has(key));
    // Where a key is given twice, the accessors see one of its values: compare with the one
    // the object keeps.
    const json::value& e = *expected.if_contains(member.key());
    VakUnicodeString text;
    ADVFILTER_FUZZ_CHECK((o.GetString(key, text) >= 0) == e.is_string());
    if (e.is_string()) ADVFILTER_FUZZ_CHECK(text.view() == std::string_view(e.get_string()));
    VakOmxJsonObject child;
    ADVFILTER_FUZZ_CHECK((o.GetJsonObject(key, child) >= 0) == e.is_object());
    if (e.is_object()) Walk(child, e.get_object(), depth + 1);
    VakOmxJsonArray array;
    ADVFILTER_FUZZ_CHECK((o.GetJsonArray(key, array) >= 0) == e.is_array());
    if (e.is_array()) WalkArray(array, e.get_array(), depth + 1);
  }
}

}  // namespace

ADVFILTER_FUZZ_TARGET(json) {
  const std::string_view text = advfilter_fuzz::Text(data, size);
  boost::system::error_code ec;
  const json::value expected = Parse(text, ec);

  VakOmxJsonObject object;
  const int rc = object.LoadFromString(VakOmxUTF8String(VakUnicodeString(text)));
  const VakOmxJsonArray array{VakUnicodeString(text)};
  if (!ec && HoldsNonFinite(text)) {
    // Where Boost.JSON reads an infinity or a NaN, the platform refuses the text (a number it
    // cannot hold) or reads the number from its text (a zero); what it writes is JSON.
    if (rc >= 0) ADVFILTER_FUZZ_CHECK(ParsesBack(object.ToString()));
    if (array.IsValidJsonArray()) ADVFILTER_FUZZ_CHECK(ParsesBack(array.ToString()));
    return 0;
  }
  ADVFILTER_FUZZ_CHECK((rc >= 0) == (!ec && expected.is_object()));
  if (rc >= 0) {
    Walk(object, expected.get_object(), 0);
    // The text written is what Boost.JSON writes for the value; and it is JSON. (The value read
    // back may differ in the last digit of a number that was too long for a double, as Boost.JSON
    // reads such numbers.)
    ADVFILTER_FUZZ_CHECK(object.ToString().view() == json::serialize(expected));
    ADVFILTER_FUZZ_CHECK(ParsesBack(object.ToString()));
    // A change turns the parsed object into a tree of its own; the copy keeps the tape.
    VakOmxJsonObject changed = object;
    changed.PutString("fuzz:added", "x");
    ADVFILTER_FUZZ_CHECK(changed.Size() == object.Size() + (object.Has("fuzz:added") ? 0 : 1));
    ADVFILTER_FUZZ_CHECK(object.ToString().view() == json::serialize(expected));
  } else {
    ADVFILTER_FUZZ_CHECK(object.IsEmpty());
  }

  ADVFILTER_FUZZ_CHECK(array.IsValidJsonArray() == (!ec && expected.is_array()));
  if (array.IsValidJsonArray()) {
    WalkArray(array, expected.get_array(), 0);
    ADVFILTER_FUZZ_CHECK(array.ToString().view() == json::serialize(expected));
    ADVFILTER_FUZZ_CHECK(ParsesBack(array.ToString()));
  }
  return 0;
}
