#include "cli/compare/result_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cerrno>
#include <cstring>
#include <memory>

namespace advfilter_cli::compare {

namespace {

namespace json = boost::json;
using json::error_code;

// The longest text taken from a document (a name, an identifier): far beyond any real one.
constexpr std::size_t kLongestText = std::size_t{64} << 20;

// The events of one document, or of each line of a jsonl text, turned into paths. Depths count
// the containers open: 1 inside the top-level object.
class Handler {
 public:
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = kLongestText;
  static constexpr std::size_t max_key_size = kLongestText;

  Handler(const PathHandler& onPath, ResultHeader& header) : onPath_(onPath), header_(header) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code& ec) {
    if (values_ == 0 && mode_ == Mode::kUnknown) {
      return Fail(ec, header_.rc ? "holds a result without paths: run execute with --paths"
                                 : "is not a result document of advfilter execute --paths");
    }
    ++values_;
    return true;
  }

  bool on_object_begin(error_code& ec) {
    ++depth_;
    if (depth_ == 1) {
      if (values_ > 0 && mode_ != Mode::kLines) {
        return Fail(ec, "holds more than one JSON document");
      }
      key_.clear();
      return true;
    }
    if (pathDepth_ != 0 && depth_ == pathDepth_ + 1) {
      elementDepth_ = depth_;
      ElementText& e = Next();
      e.null = false;
      e.physicalId.clear();
      e.type.clear();
      e.name.clear();
      e.attributes.clear();
      field_ = nullptr;
      elementKey_ = ElementKey::kOther;
      return true;
    }
    if (elementDepth_ != 0 && depth_ == elementDepth_ + 1 &&
        elementKey_ == ElementKey::kAttributes) {
      attributesDepth_ = depth_;
      return true;
    }
    return Inside(ec);
  }
  bool on_object_end(std::size_t, error_code&) {
    if (depth_ == attributesDepth_) attributesDepth_ = 0;
    if (depth_ == elementDepth_) elementDepth_ = 0;
    --depth_;
    return true;
  }

  bool on_array_begin(error_code& ec) {
    ++depth_;
    if (depth_ == 1) return Fail(ec, "is not a result document of advfilter execute --paths");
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
      onPath_(path_.data(), elements_);
      ++pathsRead_;
      pathDepth_ = 0;
    } else if (depth_ == listDepth_) {
      listDepth_ = 0;
    }
    --depth_;
    return true;
  }

  bool on_key_part(json::string_view part, std::size_t, error_code&) {
    if (depth_ == 1 || depth_ == elementDepth_ || (depth_ == attributesDepth_ && depth_ != 0)) {
      keyPart_.append(part.data(), part.size());
    }
    return true;
  }
  bool on_key(json::string_view part, std::size_t, error_code&) {
    if (depth_ == attributesDepth_ && depth_ != 0) {
      // An attribute: its value is the text that follows.
      keyPart_.append(part.data(), part.size());
      auto& attributes = path_[elements_ - 1].attributes;
      attributes.emplace_back(std::move(keyPart_), std::string());
      keyPart_.clear();
      field_ = &attributes.back().second;
      return true;
    }
    if (depth_ != 1 && depth_ != elementDepth_) return true;
    keyPart_.append(part.data(), part.size());
    if (depth_ == 1) {
      key_.swap(keyPart_);
    } else {
      elementKey_ = keyPart_ == "attributes" ? ElementKey::kAttributes : ElementKey::kOther;
      ElementText& e = path_[elements_ - 1];
      field_ = keyPart_ == "physicalid" ? &e.physicalId
               : keyPart_ == "type"     ? &e.type
               : keyPart_ == "name"     ? &e.name
                                        : nullptr;
    }
    keyPart_.clear();
    return true;
  }

  bool on_string_part(json::string_view part, std::size_t, error_code& ec) {
    return Text(part, ec);
  }
  bool on_string(json::string_view part, std::size_t, error_code& ec) {
    if (!Text(part, ec)) return false;
    if (depth_ == elementDepth_ || depth_ == attributesDepth_) field_ = nullptr;
    return true;
  }

  bool on_number_part(json::string_view, error_code&) { return true; }
  bool on_int64(std::int64_t value, json::string_view, error_code& ec) {
    return Number(static_cast<long long>(value), true, ec);
  }
  bool on_uint64(std::uint64_t value, json::string_view, error_code& ec) {
    return Number(static_cast<long long>(value & 0x7fffffffffffffffULL), false, ec);
  }
  bool on_double(double, json::string_view, error_code& ec) { return Number(0, false, ec); }
  bool on_bool(bool, error_code& ec) { return Scalar(ec); }
  bool on_null(error_code& ec) {
    if (pathDepth_ != 0 && depth_ == pathDepth_) {
      Next().null = true;
      return true;
    }
    return Scalar(ec);
  }
  bool on_comment_part(json::string_view, error_code&) { return true; }
  bool on_comment(json::string_view, error_code&) { return true; }

  // After the whole text: false, with the reason, when it is not a whole result with paths.
  bool Finish(std::string& why) const {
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
    if (mode_ == Mode::kLines && values_ == 1 && announced_ > 0) {
      why = "holds the number of its paths but not the paths (a --format count document?)";
      return false;
    }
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

  bool Fail(error_code& ec, std::string why) {
    if (why_.empty()) why_ = std::move(why);
    ec = json::error::syntax;  // any error: the reason is why_
    return false;
  }
  std::string PathNumber() const { return std::to_string(pathsRead_ + 1); }
  // A value inside a path that is not an identifier, or a path that is not a list.
  bool Inside(error_code& ec) {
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
    if (elementDepth_ != 0 && depth_ == elementDepth_ + 1 && field_ != nullptr) {
      return Fail(ec,
                  "holds an identifier whose members are not texts (path " + PathNumber() + ")");
    }
    if (attributesDepth_ != 0 && depth_ == attributesDepth_ + 1) {
      return Fail(ec,
                  "holds an identifier whose attributes are not texts (path " + PathNumber() + ")");
    }
    if (depth_ == 1 + 1 && key_ == "rc" && values_ == 0) {
      return Fail(ec, "is not a result document of advfilter execute --paths");
    }
    return true;
  }
  bool Scalar(error_code& ec) {
    ++depth_;  // a scalar stands where a container would begin
    const bool ok = Inside(ec);
    --depth_;
    if (ok && depth_ == elementDepth_) field_ = nullptr;
    return ok;
  }
  bool Number(long long value, bool integer, error_code& ec) {
    if (depth_ == 1 && values_ == 0) {
      if (key_ == "rc" && integer) {
        header_.rc = value;
        return true;
      }
      if (key_ == "paths" && integer && value >= 0) {
        mode_ = Mode::kLines;
        announced_ = static_cast<std::size_t>(value);
        return true;
      }
    }
    return Scalar(ec);
  }
  bool Text(json::string_view part, error_code& ec) {
    if ((depth_ == elementDepth_ || depth_ == attributesDepth_) && depth_ != 0) {
      if (field_) field_->append(part.data(), part.size());
      return true;
    }
    if (depth_ == 1 && key_ == "cause" && header_.cause.size() < 4096) {
      header_.cause.append(part.data(), part.size());
      return true;
    }
    return Scalar(ec);
  }
  bool BeginPath() {
    pathDepth_ = depth_;
    elements_ = 0;
    return true;
  }
  // The next element of the path, its texts' room kept from path to path.
  ElementText& Next() {
    if (elements_ == path_.size()) path_.emplace_back();
    return path_[elements_++];
  }

  const PathHandler& onPath_;
  ResultHeader& header_;
  Mode mode_ = Mode::kUnknown;
  std::size_t values_ = 0;  // top-level values read whole
  int depth_ = 0;
  int listDepth_ = 0;        // the document's "paths" list, while open
  int pathDepth_ = 0;        // a path, while open
  int elementDepth_ = 0;     // an identifier of a path, while open
  int attributesDepth_ = 0;  // its "attributes" object, while open
  enum class ElementKey { kOther, kAttributes };
  ElementKey elementKey_ = ElementKey::kOther;  // the member of the identifier being read
  std::string key_;                             // the member of the top-level object being read
  std::string keyPart_;
  std::string* field_ = nullptr;  // the identifier's text being read
  std::vector<ElementText> path_;
  std::size_t elements_ = 0;
  std::size_t pathsRead_ = 0;
  std::size_t announced_ = 0;
  std::string why_;
};

}  // namespace

// Feeds pieces of text to the parser, one top-level value after the other.
struct ResultReader::Impl {
  Impl(PathHandler handler, ResultHeader& header)
      : onPath_(std::move(handler)), parser_(Options(), onPath_, header) {}

  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      if (!inValue_) {
        while (size > 0 && (*data == ' ' || *data == '\n' || *data == '\r' || *data == '\t')) {
          ++data;
          --size;
          ++offset_;
        }
        if (size == 0) return true;
        inValue_ = true;
      }
      error_code ec;
      const std::size_t used = parser_.write_some(true, data, size, ec);
      offset_ += used;
      if (ec) return Failed(ec);
      data += used;
      size -= used;
      if (parser_.done()) {
        parser_.reset();
        inValue_ = false;
      }
    }
    return true;
  }
  bool Finish(std::string& why) {
    if (inValue_) {
      error_code ec;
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
    options.max_depth = 64;
    return options;
  }
  bool Failed(const error_code& ec) {
    if (why_.empty()) {
      why_ = parser_.handler().Why();
      if (why_.empty()) {
        why_ = "is not JSON: " + ec.message() + " at byte " + std::to_string(offset_);
      }
    }
    return false;
  }

  PathHandler onPath_;
  json::basic_parser<Handler> parser_;
  bool inValue_ = false;
  std::size_t offset_ = 0;
  std::string why_;
};

ResultReader::ResultReader(PathHandler onPath, ResultHeader& header)
    : impl_(std::make_unique<Impl>(std::move(onPath), header)) {}
ResultReader::~ResultReader() = default;
bool ResultReader::Write(const char* data, std::size_t size) { return impl_->Write(data, size); }
bool ResultReader::Finish(std::string& why) { return impl_->Finish(why); }

bool ReadResultDocument(int fd, const PathHandler& onPath, ResultHeader& header, std::string& why) {
  ResultReader reader(onPath, header);
  // A regular file is mapped a window at a time, each unmapped once read: no copy of the text,
  // and no more of it in memory than a window.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    constexpr std::size_t kWindow = std::size_t{8} << 20;
    const auto size = static_cast<std::size_t>(info.st_size);
    for (std::size_t at = 0; at < size; at += kWindow) {
      const std::size_t length = std::min(kWindow, size - at);
      void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(at));
      if (window == MAP_FAILED) {
        if (at == 0) break;  // not mappable: read below
        why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
      }
      ::madvise(window, length, MADV_SEQUENTIAL | MADV_WILLNEED);
      const bool ok = reader.Write(static_cast<const char*>(window), length);
      ::munmap(window, length);
      if (!ok || at + length == size) return reader.Finish(why);
    }
  }
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kPiece);
  while (true) {
    const ssize_t n = ::read(fd, buffer.get(), kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (!reader.Write(buffer.get(), static_cast<std::size_t>(n))) break;
  }
  return reader.Finish(why);
}

bool ReadResultText(std::string_view text, const PathHandler& onPath, ResultHeader& header,
                    std::string& why) {
  ResultReader reader(onPath, header);
  reader.Write(text.data(), text.size());
  return reader.Finish(why);
}

}  // namespace advfilter_cli::compare
