/*
 * Decides whether two sides of a comparison have the same digest, without saying which paths
 * differ. ReadDigestSide turns a side into a DigestDocument or leaves it to be handled otherwise,
 * and CompareWithDigest takes the results for both sides. The digest still lacking is computed by
 * feeding the other side's paths, read from a result document or had by running a filter, to a
 * ResultDigest made with the given document's attributes. Either way a side ends as one Had, whose
 * negative rc means that nothing can be matched. Input that cannot be understood is thrown as
 * UsageError instead.
 */
#include "cli/compare/digest_side.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "cli/compare/result_reader.h"
#include "cli/filter_name.h"
#include "cli/identifiers.h"
#include "cli/operation_run.h"
#include "cli/output/digest.h"
#include "cli/output/failure_cause.h"
#include "platform/text/printable.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli::compare {

namespace json = boost::json;

namespace {

// A digest document is a line of a few hundred bytes; a file past this is no digest document.
constexpr off_t kLargestDigestDocument = 64 * 1024;

// The status of --exit-code when the sides do not match, as for compare's other sides.
constexpr int kDifferStatus = 3;

// Takes null so that the result of if_contains can be passed on untested. The 7 is the length of
// "sha256:", and the search for other characters starts there because the prefix itself would fail
// it. Digests are later compared as plain strings, so upper-case digits, which would never equal
// lower-case ones, are refused here.
bool IsDigestText(const json::value* v) {
  if (!v || !v->is_string()) return false;
  const std::string_view text = v->get_string();
  if (!text.starts_with("sha256:") || text.size() != 7 + 64) return false;
  return text.find_first_not_of("0123456789abcdef", 7) == std::string_view::npos;
}

// The paths of one side added to `digest`, with the side's figures.
struct Had {
  // Below 0 the side failed; 0 and any positive code count as a success throughout this code.
  int rc = 0;
  std::string line;  // why the side was not had, when rc < 0
  long long paths = 0;
  std::string digest;
  std::optional<ResultDocument> refusal;  // a filter:NAME that names none or several
  bool taken = true;                      // false: not read nor run, the other side failed
};

// The elements of a document's paths as the digest takes them, with the values of the digest's
// attributes among those the document gives each element.
class DocumentPaths final : public PathSink {
 public:
  explicit DocumentPaths(ResultDigest& digest) : digest_(digest) {}

  // The slots of path_ are reused from path to path, so size_, not path_.size(), tells how many
  // belong to the current one. After a path of five elements, a path of three overwrites slots 0
  // to 2 and leaves old texts in 3 and 4, which EndPath does not read.
  void Element(const ElementText& element) override {
    if (size_ == path_.size()) path_.emplace_back();
    path_[size_++] = element;
  }
  // Lays the attribute values out as one flat table with a row per element: with two names,
  // element 3 has its values at 6 and 7. Both vectors get their full size before a pointer into
  // values_ is taken, since growing it afterwards would leave the earlier elements' pointers
  // dangling.
  void EndPath() override {
    const std::vector<std::string>& names = digest_.Attributes();
    elements_.assign(size_, DigestElement{});
    // Starting from nullopt keeps an attribute that the element lacks apart from one given with an
    // empty text.
    values_.assign(size_ * names.size(), std::nullopt);
    for (std::size_t i = 0; i < size_; ++i) {
      const ElementText& e = path_[i];
      DigestElement& d = elements_[i];
      d.null = e.null;
      d.physicalId = e.physicalId;
      d.type = e.type;
      d.name = e.name;
      d.attributes = values_.data() + i * names.size();
      for (std::size_t a = 0; a < names.size(); ++a) {
        for (const AttributeText& attribute : e.attributes) {
          // When an element gives the same name twice, the later value replaces the earlier one.
          if (attribute.name == names[a]) values_[i * names.size() + a] = attribute.value;
        }
      }
    }
    digest_.AddPath(elements_.data(), elements_.size());
    size_ = 0;
  }

 private:
  ResultDigest& digest_;
  std::vector<ElementText> path_;  // the path's elements so far, their texts kept between paths
  std::size_t size_ = 0;
  std::vector<DigestElement> elements_;
  std::vector<std::optional<std::string_view>> values_;
};

std::string Named(bool left, const std::string& given) {
  return std::string(left ? "the left side " : "the right side ") +
         (given == "-" ? "(the standard input)" : given);
}

// Fills only rc and line: the paths go straight into the digest, from which the caller takes the
// count and the final text. Input that cannot be read throws, whereas a readable document that
// records a negative rc comes back as a failed side.
Had ReadDocument(const std::string& given, const std::string& named, ResultDigest& digest) {
  int fd = STDIN_FILENO;
  if (given != "-") {
    fd = ::open(given.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UsageError{named + " cannot be read: " + std::strerror(errno)};
  }
  ResultHeader header;
  DocumentPaths paths(digest);
  std::string why;
  const bool ok = ReadResultDocument(fd, paths, header, why);
  // Closed before the result is tested, so that the throw below does not leak the descriptor.
  if (fd != STDIN_FILENO) ::close(fd);
  if (!ok) throw UsageError{named + " " + why};
  Had had;
  had.rc = static_cast<int>(*header.rc);
  if (had.rc < 0) {
    had.line = named + " holds a failed result (rc " + std::to_string(had.rc) + ")";
    if (!header.cause.empty()) had.line += ": " + header.cause;
  }
  return had;
}

// With a root, the filter is first looked up by name and filterId, taken by value for this, is
// replaced by the identifier found; without one the given text is used as the identifier. Errors
// of the lookup and of the run are appended to the caller's array, even when the run succeeds.
Had RunFilter(std::string filterId, const std::string& named,
              const std::optional<std::string>& root, const GlobalOptions& global,
              OperationRun& operation, ResultDigest& digest, json::array& errors) {
  Had had;
  if (root) {
    FilterChoice choice;
    choice.name = filterId;
    choice.root = *root;
    std::optional<ResultDocument> failed;
    const VakPLMID id = ChosenFilter("compare", choice, operation, failed, named);
    if (failed && failed->Refused()) {
      had.refusal = std::move(failed);
      return had;
    }
    // A lookup that failed without being refused ends the side before anything is executed, with
    // its own rc and likely cause.
    if (failed) {
      const json::value& lookupErrors = failed->Find("errors")->value;
      for (const json::value& e : lookupErrors.get_array()) errors.push_back(e);
      had.rc = failed->rc();
      had.line = named + " failed: " +
                 LikelyCause(vakhost::RecordedHttpExchanges(), lookupErrors, EffectiveUrl(global),
                             true, failed->rc());
      return had;
    }
    filterId = id.ToString(0).str();
  }
  // Marks where this run's exchanges begin, so that a failure is explained by them and not by
  // earlier traffic. With 4 recorded before and 6 after, the first 4 are erased below and 2 are
  // left.
  const std::size_t before = vakhost::RecordedHttpExchanges().size();
  VakIAdpErrorMonitor monitor;
  VakListValVakPLMID roots;
  VakPathsArray paths;
  had.rc = OruNextGenFilterServices::ExecuteFilter(ParseIdentifier(filterId), roots, paths,
                                                   &monitor, VakOmxJsonObject());
  // Done before rc is looked at, so a failed run is still reported with the count of whatever
  // paths it returned.
  digest.AddPaths(paths);
  ResultDocument run(had.rc);
  run.PutErrors(monitor);
  const json::value& runErrors = run.Find("errors")->value;
  for (const json::value& e : runErrors.get_array()) errors.push_back(e);
  if (had.rc < 0) {
    std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
    // The minimum keeps the erased range within the list should it now be shorter than it was
    // before the run.
    exchanges.erase(exchanges.begin(), exchanges.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(before, exchanges.size())));
    had.line =
        named + " failed: " + LikelyCause(exchanges, runErrors, EffectiveUrl(global), true, had.rc);
  }
  return had;
}

// A side that was not taken gets a null rc and no "paths", which keeps it apart from a side that
// was read and has 0 paths.
json::object SideJson(const std::string& given, const Had& had) {
  json::object o;
  o["source"] = given;
  if (!had.taken) {
    o["rc"] = nullptr;
    return o;
  }
  o["rc"] = had.rc;
  o["paths"] = had.paths;
  if (!had.digest.empty()) o["digest"] = had.digest;
  return o;
}

}  // namespace

std::optional<DigestDocument> ReadDigestSide(const std::string& given, const std::string& named) {
  if (given.rfind("filter:", 0) == 0) return std::nullopt;
  const int fd = given == "-" ? STDIN_FILENO : ::open(given.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;  // the reading of the side tells why
  struct stat info {};
  std::string text;
  // Only a regular file is looked into, without moving its offset: a pipe's bytes are read once,
  // by the reader of result documents.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestDigestDocument) {
    text.resize(static_cast<std::size_t>(info.st_size));
    const ssize_t read = ::pread(fd, text.data(), text.size(), 0);
    text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  }
  if (fd != STDIN_FILENO) ::close(fd);
  // Empty covers several cases at once: an empty file, a failed read, a pipe, and a file over the
  // size limit, whose text was never filled.
  if (text.empty()) return std::nullopt;
  // With an error code the parser reports text that is not JSON instead of throwing, and the side
  // is left to the other readers.
  boost::system::error_code ec;
  const json::value v = json::parse(text, ec);
  // The dividing point: until here a mismatch only means another kind of side, from here on it is
  // an error in a digest document.
  if (ec || !v.is_object() || !v.get_object().contains("digest")) return std::nullopt;
  const json::object& o = v.get_object();
  const auto bad = [&named](const std::string& what) {
    return UsageError{named + " is not a digest document as --format digest writes it: " + what};
  };
  if (!IsDigestText(o.if_contains("digest"))) {
    throw bad("\"digest\" is not \"sha256:\" and 64 lower-case hex digits");
  }
  DigestDocument d;
  d.digest = std::string(o.at("digest").get_string());
  const json::value* rc = o.if_contains("rc");
  const json::value* paths = o.if_contains("paths");
  // A number written with a fraction, such as 0.0, is not an int64 and is refused. The range check
  // lets the code be narrowed to int later without loss.
  if (!rc || !rc->is_int64() || rc->get_int64() < INT32_MIN || rc->get_int64() > INT32_MAX) {
    throw bad("\"rc\" is not a result code");
  }
  if (!paths || !paths->is_int64() || paths->get_int64() < 0) {
    throw bad("\"paths\" is not a number of paths");
  }
  d.rc = rc->get_int64();
  d.paths = paths->get_int64();
  // May be absent, in which case the default "paths" stands.
  if (const json::value* of = o.if_contains("of")) {
    if (!of->is_string()) throw bad("\"of\" is not a text");
    d.of = std::string(of->get_string());
  }
  if (const json::value* names = o.if_contains("attributes")) {
    if (!names->is_array()) throw bad("\"attributes\" is not a list of names");
    for (const json::value& name : names->get_array()) {
      if (!name.is_string()) throw bad("\"attributes\" is not a list of names");
      d.attributes.emplace_back(name.get_string());
    }
  }
  // A cause that is not a text is passed over rather than refused, as it only adds to the message
  // about a failed side.
  if (const json::value* cause = o.if_contains("cause"); cause && cause->is_string()) {
    d.cause = std::string(cause->get_string());
  }
  return d;
}

// At least one of the two digests must be set, since one is dereferenced without a test. Wrong
// usage is thrown before the operation is created, so before any filter is run.
int CompareWithDigest(const std::string& left, const std::string& right,
                      const std::optional<DigestDocument>& leftDigest,
                      const std::optional<DigestDocument>& rightDigest,
                      const std::optional<std::string>& root, bool exitCode,
                      const GlobalOptions& global) {
  if (global.format != "json" && global.format != "compact" && global.format != "tree") {
    throw UsageError{"--format " + global.format +
                     " does not go with a digest side: json, compact or tree"};
  }
  const bool bothDigests = leftDigest && rightDigest;
  const DigestDocument& given = leftDigest ? *leftDigest : *rightDigest;
  const std::string& other = leftDigest ? right : left;
  // The other side is digested from its paths, so a digest of anything else could not be matched
  // with it.
  if (!bothDigests && given.of != "paths") {
    throw UsageError{Named(leftDigest.has_value(), leftDigest ? left : right) + " is a digest of " +
                     vak_text::Printable(given.of) +
                     ", not of paths: compare takes the digest of execute --paths"};
  }
  const bool filterSide = !bothDigests && other.rfind("filter:", 0) == 0;
  // Seven characters are "filter:" alone, with nothing after it.
  if (filterSide && other.size() == 7) {
    throw UsageError{Named(!leftDigest, other) + " names no filter: write filter:ID"};
  }
  if (root && !filterSide) throw UsageError{"compare: --root ID goes with a filter:NAME side"};
  OperationRun operation(
      global, RunSettings{.document = DocumentKind::kComparison,
                          .server = filterSide ? ServerUse::kAsked : ServerUse::kNotAsked,
                          .attributes = given.attributes});

  const auto fromDigest = [](const DigestDocument& d) {
    Had had;
    had.rc = static_cast<int>(d.rc);
    had.paths = d.paths;
    had.digest = d.digest;
    return had;
  };
  Had sides[2];
  json::array errors;
  // The digest documents first: a failed one stops the comparison before the other side is read
  // or run.
  bool digestFailed = false;
  for (int s = 0; s < 2; ++s) {
    const bool isLeft = s == 0;
    const std::optional<DigestDocument>& d = isLeft ? leftDigest : rightDigest;
    if (!d) continue;
    sides[s] = fromDigest(*d);
    // When both documents failed only the left one gets a line, which suffices because the choice
    // of the failed side below also prefers the left.
    if (d->rc < 0 && !digestFailed) {
      digestFailed = true;
      sides[s].line = Named(isLeft, isLeft ? left : right) + " holds a failed result (rc " +
                      std::to_string(d->rc) + ")" + (d->cause.empty() ? "" : ": " + d->cause);
    }
  }
  for (int s = 0; s < 2; ++s) {
    const bool isLeft = s == 0;
    const std::string& source = isLeft ? left : right;
    if (isLeft ? leftDigest.has_value() : rightDigest.has_value()) continue;
    if (digestFailed) {
      // Its rc stays 0, so the search for the failed side passes over it and finds the digest
      // document that failed.
      sides[s].taken = false;
      continue;
    }
    ResultDigest digest(given.attributes);
    sides[s] = filterSide ? RunFilter(source.substr(7), Named(isLeft, source), root, global,
                                      operation, digest, errors)
                          : ReadDocument(source, Named(isLeft, source), digest);
    // A refused name ends the whole operation with the refusal as its document, in place of a
    // comparison.
    if (sides[s].refusal) return operation.Finish(*sides[s].refusal);
    sides[s].paths = static_cast<long long>(digest.Paths());
    sides[s].digest = digest.Finish();
  }
  const Had* failed = sides[0].rc < 0 ? &sides[0] : sides[1].rc < 0 ? &sides[1] : nullptr;
  const bool match = !failed && sides[0].digest == sides[1].digest;

  json::object doc;
  doc["rc"] = failed ? failed->rc : 0;
  // Left out when a side failed, because false would claim that two digests were compared and
  // differ.
  if (!failed) doc["match"] = match;
  doc["left"] = SideJson(left, sides[0]);
  doc["right"] = SideJson(right, sides[1]);
  doc["errors"] = std::move(errors);
  // Serves only to turn the recorded exchanges into JSON, which is then moved into the
  // comparison's document.
  ResultDocument exchanges(0);
  exchanges.PutExchanges(operation.EndTransfers());
  doc["exchanges"] = std::move(exchanges.Find("exchanges")->value);
  if (failed) {
    operation.Say(failed->line);
    doc["cause"] = vak_text::Printable(failed->line);
  }
  const int rc = static_cast<int>(doc["rc"].as_int64());
  const int status = operation.Write(rc, [&](OutputSink& out, const FormatLimits&, bool) {
    if (global.format == "tree") {
      for (int s = 0; s < 2; ++s) {
        const Had& had = sides[s];
        std::string line = std::string(s == 0 ? "left:  " : "right: ") +
                           vak_text::Printable(s == 0 ? left : right) + ": ";
        // A side not taken must be tested first: with its rc of 0 it would otherwise be listed as
        // having 0 paths.
        line += !had.taken   ? "not read, the other side failed"
                : had.rc < 0 ? "failed (rc " + std::to_string(had.rc) + ")"
                             : std::to_string(had.paths) +
                                   (had.paths == 1 ? " path, " : " paths, ") + had.digest;
        out.Write(line + "\n");
      }
      if (!failed) {
        out.Write(match ? "the sides match: the same digest\n"
                        : "the sides differ: not the same digest\n");
      }
      return;
    }
    JsonWriter w(out, global.format != "compact");
    w.Value(doc);
    out.Put('\n');
  });
  // Only a status of 0 becomes 3. Since match is false for a failed side too, any other status
  // that Write returned has to be kept.
  if (status == 0 && exitCode && !match) return kDifferStatus;
  return status;
}

}  // namespace advfilter_cli::compare
