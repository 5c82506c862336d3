/*
 * Turns JSON text arriving in pieces into calls on a VakJsonEvents handler. Write feeds each piece
 * to Boost.JSON's incremental parser, whose callbacks land in EventHandler; that adapter forwards
 * events and gathers text split into parts. A false from the handler travels back as a parser
 * error, and from then on the failed flag refuses every call. Finish must follow the last piece,
 * since some documents are complete only once the end is known.
 */
#include "platform/data/json_stream.h"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/data/result.h"

namespace json = boost::json;

namespace {

// Holds the events by reference, so the handler must outlive the reader. The gathering buffers are
// empty between tokens, which lets names and strings share pending_.
class EventHandler {
 public:
  // The parser requires these four limits; the largest value means that no size is refused here.
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  explicit EventHandler(VakJsonEvents& events) : e_(events) {}

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code& ec) { return Check(e_.ObjectBegin(), ec); }
  bool on_object_end(std::size_t, boost::system::error_code& ec) {
    return Check(e_.ObjectEnd(), ec);
  }
  bool on_array_begin(boost::system::error_code& ec) { return Check(e_.ArrayBegin(), ec); }
  bool on_array_end(std::size_t, boost::system::error_code& ec) { return Check(e_.ArrayEnd(), ec); }
  bool on_key_part(json::string_view part, std::size_t total, boost::system::error_code&) {
    // The total includes this part, so equality marks the first part. With a bound of 4 the room
    // is 5: the parts "sta" and "tus" are kept as "statu", still longer than any name the handler
    // tells apart.
    if (total == part.size()) keyRoom_ = e_.KeyBound() + 1;
    KeepKey(part);
    return true;
  }
  bool on_key(json::string_view last, std::size_t total, boost::system::error_code& ec) {
    // Nothing was gathered before, so the view can go straight to the handler without a copy.
    if (total == last.size()) return Check(e_.Key(std::string_view(last.data(), last.size())), ec);
    KeepKey(last);
    return Check(e_.Key(pending_), ec) && Done();
  }
  bool on_string_part(json::string_view part, std::size_t total, boost::system::error_code&) {
    // Asked once per split string; the answer holds for its later parts until on_string.
    if (total == part.size()) passing_ = !e_.TakesString();
    if (!passing_) pending_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view last, std::size_t total, boost::system::error_code& ec) {
    if (total == last.size()) {
      return Check(e_.String(std::string_view(last.data(), last.size())), ec);
    }
    if (passing_) {
      passing_ = false;
      return Check(e_.String({}), ec);
    }
    pending_.append(last.data(), last.size());
    return Check(e_.String(pending_), ec) && Done();
  }
  bool on_number_part(json::string_view part, boost::system::error_code&) {
    number_.append(part.data(), part.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view, boost::system::error_code& ec) {
    // The value is not passed on, but the gathered digits must go, or they would prefix the next
    // split number.
    number_.clear();
    return Check(e_.Scalar(), ec);
  }
  bool on_uint64(std::uint64_t, json::string_view, boost::system::error_code& ec) {
    number_.clear();
    return Check(e_.Scalar(), ec);
  }
  // Only a non-finite value is read again, from its whole text: 1e400 is out of range for
  // from_chars and fails, while 0e999999 gives 0 and passes.
  bool on_double(double v, json::string_view last, boost::system::error_code& ec) {
    if (!std::isfinite(v)) {
      // An infinity stands for a number beyond the range of a double, refused as the whole-text
      // reader refuses it; a NaN for a zero with a huge exponent, which reads as 0.
      number_.append(last.data(), last.size());
      const char* end = number_.data() + number_.size();
      const auto [ptr, err] = std::from_chars(number_.data(), end, v);
      if (err != std::errc{} || ptr != end || !std::isfinite(v)) {
        number_.clear();
        ec = json::error::exponent_overflow;
        return false;
      }
    }
    number_.clear();
    return Check(e_.Scalar(), ec);
  }
  bool on_bool(bool, boost::system::error_code& ec) { return Check(e_.Scalar(), ec); }
  bool on_null(boost::system::error_code& ec) { return Check(e_.Scalar(), ec); }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  // The parser expects an error code along with a false return; this supplies it when the handler
  // stops.
  static bool Check(bool go, boost::system::error_code& ec) {
    if (!go) ec = json::error::exception;
    return go;
  }
  // A part of a member name that crosses pieces, kept up to the handler's bound.
  void KeepKey(json::string_view part) {
    const std::size_t n = part.size() < keyRoom_ ? part.size() : keyRoom_;
    pending_.append(part.data(), n);
    keyRoom_ -= n;
  }
  // Returns true so that it can end an && chain; the buffer is cleared after the handler has used
  // the view into it.
  bool Done() {
    pending_.clear();
    return true;
  }

  VakJsonEvents& e_;
  std::string pending_;      // a text that crosses pieces
  bool passing_ = false;     // the string that crosses pieces is not taken
  std::size_t keyRoom_ = 0;  // what more of the member name that crosses pieces is kept
  std::string number_;       // a number that crosses pieces
};

json::parse_options Options() {
  json::parse_options options;
  // Replaces the library's lower default depth; the other options stay at their strict defaults,
  // so comments and trailing commas are refused.
  options.max_depth = 512;
  return options;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

struct VakJsonStreamReader::Impl {
  explicit Impl(VakJsonEvents& events) : parser(Options(), events) {}
  json::basic_parser<EventHandler> parser;
  bool failed = false;
  bool complete = false;  // the document ended: only blanks may follow
  std::size_t read = 0;
};

VakJsonStreamReader::VakJsonStreamReader(VakJsonEvents& events)
    : impl_(std::make_unique<Impl>(events)) {}
VakJsonStreamReader::~VakJsonStreamReader() = default;

int VakJsonStreamReader::Write(const char* data, std::size_t size) {
  Impl& s = *impl_;
  // Counted before the checks, so BytesRead includes bytes of refused pieces.
  s.read += size;
  if (s.failed) return VAK_E_PARSE;
  if (size == 0) return VAK_S_OK;
  std::size_t used = 0;
  if (!s.complete) {
    boost::system::error_code ec;
    // True says that more text may follow, so a token cut off at the end of the piece suspends the
    // parser instead of failing.
    used = s.parser.write_some(true, data, size, ec);
    if (ec) {
      s.failed = true;
      return VAK_E_PARSE;
    }
    s.complete = s.parser.done();
  }
  // What follows the document: blanks only.
  for (std::size_t i = used; i < size; ++i) {
    if (!IsBlank(data[i])) {
      s.failed = true;
      return VAK_E_PARSE;
    }
  }
  return VAK_S_OK;
}

int VakJsonStreamReader::Finish() {
  Impl& s = *impl_;
  if (s.failed) return VAK_E_PARSE;
  // A top-level number such as 12 could still gain digits, so it ends only here, and its Scalar
  // event is sent during this call. Empty or cut-off text fails.
  if (!s.complete) {
    boost::system::error_code ec;
    // Gives the parser a valid pointer for a piece of zero length.
    static const char kNothing = 0;
    s.parser.write_some(false, &kNothing, 0, ec);
    if (ec || !s.parser.done()) {
      s.failed = true;
      return VAK_E_PARSE;
    }
    s.complete = true;
  }
  return VAK_S_OK;
}

std::size_t VakJsonStreamReader::BytesRead() const { return impl_->read; }
