/*
 * Reads a result as a stream of JSON bytes and hands its paths to a sink, element by element,
 * without building a document in memory. The entry functions feed pieces to a ResultReader, whose
 * parser calls a Handler for each JSON event; the handler knows where it stands from the depths at
 * which the containers of interest were opened. It takes two forms: one document whose "paths" is
 * a list, or lines whose first object gives the number of paths and whose later ones hold a path
 * each. Paths reach the sink before the text is known to be whole, so they count only once Finish
 * has returned true.
 */
#include "cli/compare/result_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

namespace advfilter_cli::compare {

namespace {

namespace json = boost::json;
using json::error_code;

// The longest text taken from a document (a name, an identifier): far beyond any real one.
constexpr std::size_t kLongestText = std::size_t{64} << 20;

// The members of a top-level object that the reader reads, each to be given once.
constexpr unsigned kRc = 1;
constexpr unsigned kRcHex = 2;
constexpr unsigned kPaths = 4;
constexpr unsigned kCause = 8;

// What the member of an identifier being read is.
enum class Field { kNone, kPhysicalId, kType, kName, kAttributes, kOther };

std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 64;
  std::string out = "\"";
  out.append(text.substr(0, kShown));
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

// The events of one document, or of each line of a jsonl text, turned into paths. Depths count
// the containers open: 1 inside the top-level object.
class Handler {
 public:
  // basic_parser requires these four limits of its handler. Arrays and objects are unlimited in
  // effect, as a result can hold any number of paths; a longer key or string ends the parse with
  // an error.
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = kLongestText;
  static constexpr std::size_t max_key_size = kLongestText;

  Handler(PathSink& sink, ResultHeader& header) : sink_(sink), header_(header) {}

  bool on_document_begin(error_code&) { return true; }
  // The first value settles the form of the text, so one that ends without "paths" as a list or a
  // count is refused here. Having an rc decides which of the two reasons is given.
  bool on_document_end(error_code& ec) {
    if (values_ == 0 && mode_ == Mode::kUnknown) {
      return Fail(ec, header_.rc ? "holds a result without paths: run execute with --paths"
                                 : "is not a result document of advfilter execute --paths");
    }
    ++values_;
    return true;
  }

  // Depths in the document form: top-level object 1, list of paths 2, path 3, identifier 4,
  // attributes 5. In the lines form there is no list around the paths, so a path is at 2, an
  // identifier at 3 and its attributes at 4. The tests compare with the depth of the enclosing
  // container, which serves both.
  bool on_object_begin(error_code& ec) {
    ++depth_;
    if (depth_ == 1) {
      if (values_ > 0 && mode_ != Mode::kLines) {
        return Fail(ec, "holds more than one JSON document");
      }
      // Reset for each top-level object, since every line of the lines form may have a "paths" of
      // its own.
      key_.clear();
      given_ = 0;
      return true;
    }
    if (pathDepth_ != 0 && depth_ == pathDepth_ + 1) {
      elementDepth_ = depth_;
      element_.null = false;
      // Clearing keeps the strings' room for the next identifier. It also means that the texts
      // handed to the sink hold only until the next identifier begins.
      element_.physicalId.clear();
      element_.type.clear();
      element_.name.clear();
      element_.attributes.clear();
      fields_ = 0;
      field_ = Field::kNone;
      return true;
    }
    if (elementDepth_ != 0 && depth_ == elementDepth_ + 1 && field_ == Field::kAttributes) {
      attributesDepth_ = depth_;
      return true;
    }
    return Inside(ec);
  }
  bool on_object_end(std::size_t, error_code& ec) {
    // The stored depths were taken after the opening bracket was counted, so they are compared
    // before depth_ goes down. A closed container has depth 0, which cannot match here because
    // depth_ is at least 1.
    if (depth_ == attributesDepth_) {
      attributesDepth_ = 0;
      field_ = Field::kNone;
      if (!EachAttributeOnce(ec)) return false;
    } else if (depth_ == elementDepth_) {
      elementDepth_ = 0;
      sink_.Element(element_);
    }
    --depth_;
    return true;
  }

  bool on_array_begin(error_code& ec) {
    ++depth_;
    if (depth_ == 1) return Fail(ec, "is not a result document of advfilter execute --paths");
    // As a list in the first value, "paths" holds all the paths; as a list in a later line, it is
    // itself one path.
    if (depth_ == 2 && key_ == "paths") {
      if (values_ == 0) {
        mode_ = Mode::kDocument;
        listDepth_ = 2;
        return true;
      }
      if (mode_ == Mode::kLines) return BeginPath();
    }
    if (listDepth_ != 0 && depth_ == listDepth_ + 1) return BeginPath();
    return Inside(ec);
  }
  bool on_array_end(std::size_t, error_code&) {
    if (depth_ == pathDepth_) {
      sink_.EndPath();
      ++pathsRead_;
      pathDepth_ = 0;
    } else if (depth_ == listDepth_) {
      listDepth_ = 0;
    }
    --depth_;
    return true;
  }

  // The parser may cut a key anywhere, at the end of a piece of input for instance: the earlier
  // parts come here and the last one to on_key. Keys inside ignored members are not gathered.
  bool on_key_part(json::string_view part, std::size_t, error_code&) {
    if (ReadsKeys()) keyPart_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, error_code& ec) {
    if (!ReadsKeys()) return true;
    keyPart_.append(part.data(), part.size());
    bool ok = true;
    if (depth_ == 1) {
      // The swap leaves the former key in keyPart_, which the clear below removes. That clear has
      // to come after FieldOnce, which reads keyPart_.
      key_.swap(keyPart_);
      ok = TopKeyOnce(ec);
    } else if (depth_ == attributesDepth_) {
      // The value starts empty, and Text appends its pieces to the last attribute in the list.
      element_.attributes.push_back({keyPart_, {}});
    } else {
      ok = FieldOnce(ec);
    }
    keyPart_.clear();
    return ok;
  }

  bool on_string_part(json::string_view part, std::size_t, error_code& ec) {
    return Text(part, ec);
  }
  bool on_string(json::string_view part, std::size_t, error_code& ec) {
    if (!Text(part, ec)) return false;
    if (depth_ == elementDepth_) field_ = Field::kNone;
    // Set at the end of the string, so that Finish compares a whole rc_hex with rc and not a part
    // of one.
    if (depth_ == 1 && key_ == "rc_hex" && values_ == 0) rcHexRead_ = true;
    return true;
  }

  bool on_number_part(json::string_view part, error_code&) {
    if (ReadsRc()) KeepNumber(part);
    return true;
  }
  bool on_int64(std::int64_t value, json::string_view part, error_code& ec) {
    return Number(part, value, ec);
  }
  bool on_uint64(std::uint64_t value, json::string_view part, error_code& ec) {
    return Number(part, value, ec);
  }
  bool on_double(double, json::string_view part, error_code& ec) {
    // Passed on without a value, so an rc written as 1.5 or 1e0 is refused, and such a "paths"
    // does not count as a number of paths.
    return Number(part, std::nullopt, ec);
  }
  bool on_bool(bool, error_code& ec) { return Scalar(ec); }
  bool on_null(error_code& ec) {
    // null stands for an identifier only directly inside a path; elsewhere it is judged like other
    // scalars.
    if (pathDepth_ != 0 && depth_ == pathDepth_) {
      sink_.Element(null_);
      return true;
    }
    return Scalar(ec);
  }
  bool on_comment_part(json::string_view, error_code&) { return true; }
  bool on_comment(json::string_view, error_code&) { return true; }

  // After the whole text: false, with the reason, when it is not a whole result with paths.
  bool Finish(std::string& why) const {
    // The first failure wins: once parsing has stopped, the counts checked below describe only
    // part of the text.
    if (!why_.empty()) {
      why = why_;
      return false;
    }
    if (values_ == 0) {
      why = "is empty";
      return false;
    }
    if (!header_.rc) {
      why = "is not a result document of advfilter execute --paths";
      return false;
    }
    if (rcHexRead_ && !SameHex(rcHex_, *header_.rc)) {
      why = "is not a result document: its rc " + std::to_string(*header_.rc) +
            " disagrees with its rc_hex " + Quoted(rcHex_);
      return false;
    }
    // The first line alone, with paths announced, is told apart from a cut text. With 0 announced
    // it is a whole result and passes.
    if (mode_ == Mode::kLines && values_ == 1 && announced_ > 0) {
      why = "holds the number of its paths but not the paths (a --format count document?)";
      return false;
    }
    // Each line is valid JSON by itself, so a text that ends between two lines shows only in the
    // count: 3 announced and 2 read is an error. The document form needs no count, as its list
    // must be closed to parse.
    if (mode_ == Mode::kLines && pathsRead_ != announced_) {
      why = "is cut short: its first line announces " + std::to_string(announced_) + " paths, " +
            std::to_string(pathsRead_) + " follow";
      return false;
    }
    return true;
  }
  const std::string& Why() const { return why_; }

 private:
  enum class Mode { kUnknown, kDocument, kLines };

  // Keeps the first reason and sets an error code, without which the parser must not be told to
  // stop. Impl::Failed later prefers why_ to the code's own message.
  bool Fail(error_code& ec, std::string why) {
    if (why_.empty()) why_ = std::move(why);
    ec = json::error::syntax;  // any error: the reason is why_
    return false;
  }
  // The path being read, counted from 1: pathsRead_ grows when a path closes, so it is 2 during
  // the third path.
  std::string PathNumber() const { return std::to_string(pathsRead_ + 1); }
  bool ReadsKeys() const {
    return depth_ == 1 || (elementDepth_ != 0 && depth_ == elementDepth_) ||
           (attributesDepth_ != 0 && depth_ == attributesDepth_);
  }
  bool ReadsRc() const { return depth_ == 1 && values_ == 0 && key_ == "rc"; }

  // A member of the top-level object that the reader reads, given a second time.
  bool TopKeyOnce(error_code& ec) {
    const unsigned member = key_ == "rc"       ? kRc
                            : key_ == "rc_hex" ? kRcHex
                            : key_ == "paths"  ? kPaths
                            : key_ == "cause"  ? kCause
                                               : 0;
    // Other members have no bit, so `given_ & 0` lets them repeat.
    if ((given_ & member) != 0) return Fail(ec, "holds the member " + Quoted(key_) + " twice");
    given_ |= member;
    return true;
  }
  // The member of an identifier whose key was just read, given a second time.
  bool FieldOnce(error_code& ec) {
    field_ = keyPart_ == "physicalid"   ? Field::kPhysicalId
             : keyPart_ == "type"       ? Field::kType
             : keyPart_ == "name"       ? Field::kName
             : keyPart_ == "attributes" ? Field::kAttributes
                                        : Field::kOther;
    if (field_ == Field::kOther) return true;
    // A bit per field by its place in the enum: kPhysicalId is 1U << 1, kType 1U << 2. The bits
    // are cleared when the next identifier begins.
    const unsigned bit = 1U << static_cast<unsigned>(field_);
    if ((fields_ & bit) != 0) {
      return Fail(ec, "holds an identifier with " + Quoted(keyPart_) + " twice (path " +
                          PathNumber() + ")");
    }
    fields_ |= bit;
    return true;
  }
  // An identifier's attribute given twice, once its attributes are read.
  bool EachAttributeOnce(error_code& ec) {
    std::vector<AttributeText>& a = element_.attributes;
    if (a.size() < 2) return true;
    order_.resize(a.size());
    // Pointers are sorted instead of the attributes, which thus reach the sink in the order of the
    // document. Equal names end up side by side: b, a, b becomes a, b, b, and the last pair is
    // found.
    for (std::size_t i = 0; i < a.size(); ++i) order_[i] = &a[i].name;
    std::sort(order_.begin(), order_.end(),
              [](const std::string* x, const std::string* y) { return *x < *y; });
    for (std::size_t i = 1; i < order_.size(); ++i) {
      if (*order_[i] == *order_[i - 1]) {
        return Fail(ec, "holds an identifier with the attribute " + Quoted(*order_[i]) +
                            " twice (path " + PathNumber() + ")");
      }
    }
    return true;
  }

  // A value inside a path that is not an identifier, or a path that is not a list.
  bool Inside(error_code& ec) {
    // depth_ is here the depth of the value itself: a container has already counted itself, and
    // Scalar adds one for a scalar. A number inside a path at depth 3 is thus seen at 4 and
    // refused as an element. What matches none of the tests belongs to an ignored member and is
    // accepted.
    if (pathDepth_ != 0 && depth_ == pathDepth_ + 1) {
      return Fail(ec,
                  "holds a path whose element is not an identifier (path " + PathNumber() + ")");
    }
    if (listDepth_ != 0 && depth_ == listDepth_ + 1) {
      return Fail(ec, "holds a path that is not a list (path " + PathNumber() + ")");
    }
    if (depth_ == 2 && key_ == "paths" && values_ > 0) {
      return Fail(ec, "holds a paths line that is not a list (path " + PathNumber() + ")");
    }
    if (attributesDepth_ != 0 && depth_ == attributesDepth_ + 1) {
      return Fail(ec,
                  "holds an identifier whose attributes are not texts (path " + PathNumber() + ")");
    }
    if (elementDepth_ != 0 && depth_ == elementDepth_ + 1 && field_ == Field::kAttributes) {
      return Fail(
          ec, "holds an identifier whose attributes are not an object (path " + PathNumber() + ")");
    }
    // Members of unknown name may hold values of any kind; physicalid, type and name have to be
    // strings, which Text takes before they could get here.
    if (elementDepth_ != 0 && depth_ == elementDepth_ + 1 && field_ != Field::kNone &&
        field_ != Field::kOther) {
      return Fail(ec,
                  "holds an identifier whose members are not texts (path " + PathNumber() + ")");
    }
    // Reached when rc is not a number or rc_hex not a string, since the right kinds are handled in
    // Number and Text. Later lines are not tested for this.
    if (depth_ == 1 + 1 && values_ == 0 && (key_ == "rc" || key_ == "rc_hex")) {
      return Fail(ec, "is not a result document of advfilter execute --paths");
    }
    return true;
  }
  bool Scalar(error_code& ec) {
    ++depth_;  // a scalar stands where a container would begin
    const bool ok = Inside(ec);
    --depth_;
    if (ok && depth_ == elementDepth_) field_ = Field::kNone;
    return ok;
  }
  void KeepNumber(json::string_view part) {
    constexpr std::size_t kShown = 40;
    // Keeps the first 40 characters for the message: with 35 held, a part of 10 adds 5.
    number_.append(part.data(), std::min(part.size(), kShown - std::min(kShown, number_.size())));
  }
  // A number: `value` is its value when it is an integer of 64 bits, signed or not.
  bool Number(json::string_view part,
              std::optional<std::variant<std::int64_t, std::uint64_t>> value, error_code& ec) {
    if (depth_ == 1 && values_ == 0) {
      // Null for a double and also for an integer above INT64_MAX, which the parser delivers as
      // unsigned. An rc then fails, while a count of paths may still be unsigned.
      const std::int64_t* signedValue = value ? std::get_if<std::int64_t>(&*value) : nullptr;
      if (key_ == "rc") {
        KeepNumber(part);
        if (signedValue == nullptr || *signedValue < INT32_MIN || *signedValue > INT32_MAX) {
          return Fail(
              ec, "is not a result document: its rc " + number_ + " is not a 32-bit result code");
        }
        header_.rc = static_cast<std::int32_t>(*signedValue);
        return true;
      }
      // A negative or fractional count falls through to Scalar, which accepts it but leaves the
      // mode unknown, so on_document_end refuses the value.
      if (key_ == "paths" && value && (signedValue == nullptr || *signedValue >= 0)) {
        mode_ = Mode::kLines;
        announced_ = signedValue ? static_cast<std::size_t>(*signedValue)
                                 : static_cast<std::size_t>(std::get<std::uint64_t>(*value));
        return true;
      }
    }
    return Scalar(ec);
  }
  bool Text(json::string_view part, error_code& ec) {
    // The innermost container is tested first. Strings come in pieces, so each branch appends or
    // drops a piece and leaves the end of the string to on_string.
    if (attributesDepth_ != 0 && depth_ == attributesDepth_) {
      element_.attributes.back().value.append(part.data(), part.size());
      return true;
    }
    // Both depths are 0 for a string at the top level with no identifier open; the second test
    // keeps that from looking like a member of one.
    if (depth_ == elementDepth_ && depth_ != 0) {
      std::string* text = field_ == Field::kPhysicalId ? &element_.physicalId
                          : field_ == Field::kType     ? &element_.type
                          : field_ == Field::kName     ? &element_.name
                                                       : nullptr;
      if (field_ == Field::kAttributes) {
        return Fail(ec, "holds an identifier whose attributes are not an object (path " +
                            PathNumber() + ")");
      }
      if (text) text->append(part.data(), part.size());
      return true;
    }
    if (depth_ == 1 && values_ == 0 && key_ == "rc_hex") {
      // SameHex needs ten characters; the few more are kept to be quoted in a message.
      if (rcHex_.size() < 64) rcHex_.append(part.data(), std::min<std::size_t>(part.size(), 64));
      return true;
    }
    // Taken from any top-level object, unlike rc and rc_hex, which are read from the first. Once
    // 4096 bytes are held, further pieces go to Scalar, which accepts them.
    if (depth_ == 1 && key_ == "cause" && header_.cause.size() < 4096) {
      header_.cause.append(part.data(), part.size());
      return true;
    }
    return Scalar(ec);
  }
  // Whether `hex` is "0x" and the eight hexadecimal digits of `rc`, in either case.
  static bool SameHex(const std::string& hex, std::int32_t rc) {
    char expected[16];
    // The cast to unsigned gives the two's complement digits: rc -1 becomes 0xFFFFFFFF, which
    // "0xffffffff" matches and "0xff" does not, being shorter than ten characters.
    std::snprintf(expected, sizeof expected, "0x%08X", static_cast<std::uint32_t>(rc));
    return hex.size() == 10 && std::equal(hex.begin(), hex.end(), expected, [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) ==
                    std::toupper(static_cast<unsigned char>(b));
           });
  }
  bool BeginPath() {
    pathDepth_ = depth_;
    return true;
  }

  PathSink& sink_;
  ResultHeader& header_;
  Mode mode_ = Mode::kUnknown;
  // Being 0 is how the other methods recognize the first value, the one that carries rc, rc_hex
  // and the form of the text.
  std::size_t values_ = 0;  // top-level values read whole
  int depth_ = 0;
  int listDepth_ = 0;        // the document's "paths" list, while open
  int pathDepth_ = 0;        // a path, while open
  int elementDepth_ = 0;     // an identifier of a path, while open
  int attributesDepth_ = 0;  // its "attributes", while open
  std::string key_;          // the member of the top-level object being read
  std::string keyPart_;
  unsigned given_ = 0;          // the members (kRc...) of the top-level object read so far
  unsigned fields_ = 0;         // the Fields of the identifier read so far, a bit each
  Field field_ = Field::kNone;  // the identifier's member being read
  ElementText element_;         // the identifier being read, its room kept from one to the next
  const ElementText null_;
  // Points into element_.attributes, so it is valid only within EachAttributeOnce; kept as a
  // member for its room.
  std::vector<const std::string*> order_;
  std::string number_;  // the text of "rc", as far as shown
  std::string rcHex_;
  bool rcHexRead_ = false;
  std::size_t pathsRead_ = 0;
  std::size_t announced_ = 0;
  std::string why_;
};

}  // namespace

// Feeds pieces of text to the parser, one top-level value after the other.
struct ResultReader::Impl {
  Impl(PathSink& sink, ResultHeader& header) : parser_(Options(), sink, header) {}

  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      if (!inValue_) {
        // White space between values is skipped here, before a value counts as begun. A final
        // newline would otherwise leave a value open that Finish reports as incomplete.
        while (size > 0 && (*data == ' ' || *data == '\n' || *data == '\r' || *data == '\t')) {
          ++data;
          --size;
          ++offset_;
        }
        if (size == 0) return true;
        inValue_ = true;
      }
      error_code ec;
      // `true` tells the parser that more may follow, so a value cut by the end of a piece is
      // suspended and resumed by the next Write. Fewer bytes than given may be used when the value
      // ends; the loop starts the next value with the rest.
      const std::size_t used = parser_.write_some(true, data, size, ec);
      offset_ += used;
      if (ec) return Failed(ec);
      data += used;
      size -= used;
      if (parser_.done()) {
        // Readies the parser for another value but leaves the handler as it is, whose counts and
        // mode have to last from line to line.
        parser_.reset();
        inValue_ = false;
      }
    }
    return true;
  }
  bool Finish(std::string& why) {
    if (inValue_) {
      error_code ec;
      // No bytes and no more to come: a value still open turns into an error, while a bare number
      // at the end is completed.
      parser_.write_some(false, nullptr, 0, ec);
      if (ec) Failed(ec);
    }
    if (!why_.empty()) {
      why = why_;
      return false;
    }
    return parser_.handler().Finish(why);
  }

  static json::parse_options Options() {
    json::parse_options options;
    // A limit on nesting. The paths need five levels; the rest is room for ignored members.
    options.max_depth = 64;
    return options;
  }
  bool Failed(const error_code& ec) {
    if (why_.empty()) {
      // The handler's reason says what is wrong with the result, so the parser's message and byte
      // offset serve only when the text itself is not JSON.
      why_ = parser_.handler().Why();
      if (why_.empty()) {
        why_ = "is not JSON: " + ec.message() + " at byte " + std::to_string(offset_);
      }
    }
    return false;
  }

  json::basic_parser<Handler> parser_;
  bool inValue_ = false;
  std::size_t offset_ = 0;
  std::string why_;
};

ResultReader::ResultReader(PathSink& sink, ResultHeader& header)
    : impl_(std::make_unique<Impl>(sink, header)) {}
// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
ResultReader::~ResultReader() = default;
bool ResultReader::Write(const char* data, std::size_t size) { return impl_->Write(data, size); }
bool ResultReader::Finish(std::string& why) { return impl_->Finish(why); }

bool ReadResultDocument(int fd, PathSink& sink, ResultHeader& header, std::string& why) {
  ResultReader reader(sink, header);
  // A regular file is mapped a window at a time, each unmapped once read: no copy of the text,
  // and no more of it in memory than a window.
  struct stat info {};
  // A size of 0 is also what some special files report although they have content, so these go to
  // the read loop, like pipes.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // mmap needs an offset that is a multiple of the page size, which multiples of 8 MiB are. A
    // file of 20 MiB is read in windows at 0, 8 and 16 MiB, the last one 4 MiB long.
    constexpr std::size_t kWindow = std::size_t{8} << 20;
    const auto size = static_cast<std::size_t>(info.st_size);
    for (std::size_t at = 0; at < size; at += kWindow) {
      const std::size_t length = std::min(kWindow, size - at);
      void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(at));
      if (window == MAP_FAILED) {
        // Falling back to read() works only while the reader has had nothing: mapping does not
        // move the file position, so reading after a later window would feed the same bytes again.
        if (at == 0) break;  // not mappable: read below
        why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
      }
      ::madvise(window, length, MADV_SEQUENTIAL | MADV_WILLNEED);
      // The handler copies what it keeps into its own strings, so the window can be unmapped as
      // soon as Write returns.
      const bool ok = reader.Write(static_cast<const char*>(window), length);
      ::munmap(window, length);
      // A failed Write needs no reason of its own here: Finish returns false with the one kept.
      if (!ok || at + length == size) return reader.Finish(why);
    }
  }
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kPiece);
  while (true) {
    const ssize_t n = ::read(fd, buffer.get(), kPiece);
    // A signal interrupted the call before it read anything, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    // Returned directly, as Finish would blame the text for being incomplete and hide the read
    // error.
    if (n < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (!reader.Write(buffer.get(), static_cast<std::size_t>(n))) break;
  }
  return reader.Finish(why);
}

bool ReadResultText(std::string_view text, PathSink& sink, ResultHeader& header, std::string& why) {
  ResultReader reader(sink, header);
  // The result can be ignored because a failure is kept and reported by Finish.
  reader.Write(text.data(), text.size());
  return reader.Finish(why);
}

}  // namespace advfilter_cli::compare
