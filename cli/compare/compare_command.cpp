// advfilter compare LEFT RIGHT: two results path by path. A side is a result document that
// `execute --paths` wrote (json, compact or jsonl; - for standard input) or filter:ID, the saved
// filter run now with its paths.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "cli/command_inputs.h"
#include "cli/command_registrations.h"
#include "cli/compare/compare_formats.h"
#include "cli/compare/comparison.h"
#include "cli/compare/digest_side.h"
#include "cli/compare/result_reader.h"
#include "cli/filter_name.h"
#include "cli/global_options.h"
#include "cli/identifiers.h"
#include "cli/operation_run.h"
#include "cli/output/failure_cause.h"
#include "platform/text/printable.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {
namespace {

using compare::ComparisonBuilder;
using Side = ComparisonBuilder::Side;

// The status of --exit-code when the sides differ; 0, 1 and 2 keep their meaning.
constexpr int kDifferStatus = 3;

struct CompareArguments {
  std::string left;
  std::string right;
  std::string by = "path";
  bool exitCode = false;
  bool same = false;
  std::vector<std::string> ignore;
  std::optional<std::string> root;      // --root ID: filter:NAME sides are names among its filters
  std::vector<std::string> attributes;  // --attribute NAME: asked in filter:ID runs
};

struct SideSpec {
  Side side;
  std::string given;     // as on the command line
  std::string filterId;  // filter:ID; empty for a document
  bool IsFilter() const { return !filterId.empty(); }
  std::string Named() const {
    return std::string(side == Side::kLeft ? "the left side " : "the right side ") +
           (given == "-" ? "(the standard input)" : given);
  }
};

// attributes.NAME names an attribute as --attribute does: letters, digits, '_', '-' and '.'.
bool PlainAttributeName(const std::string& field) {
  constexpr std::string_view kAttributes = "attributes.";
  if (field.rfind(kAttributes, 0) != 0) return true;
  const std::string_view name = std::string_view(field).substr(kAttributes.size());
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

SideSpec ParseSide(Side side, const std::string& given) {
  SideSpec spec{side, given, {}};
  constexpr std::string_view kFilter = "filter:";
  if (given.rfind(kFilter, 0) == 0) {
    spec.filterId = given.substr(kFilter.size());
    if (spec.filterId.empty()) {
      throw UsageError{spec.Named() + " names no filter: write filter:ID"};
    }
  }
  return spec;
}

// Numbers the elements of each path in a pool (the builder's) and adds the path (to the
// builder, or to what is held of a side read ahead).
class PathFeed final : public compare::PathSink {
 public:
  using AddPath = std::function<void(const std::uint32_t* elements, std::size_t count)>;
  PathFeed(compare::IdentifierPool& pool, AddPath add) : pool_(pool), add_(std::move(add)) {}
  explicit PathFeed(ComparisonBuilder& builder)
      : PathFeed(builder.Pool(), [&builder](const std::uint32_t* elements, std::size_t count) {
          builder.AddPath(elements, count);
        }) {}

  // An element of a document's path. Paths come in the order of the tree, so that a path mostly
  // begins as the one before it: an element equal to the one at its place there is not looked up
  // again. Only the numbers of the path and of the one before are held, never their texts.
  void Element(const compare::ElementText& e) override {
    const std::size_t at = elements_.size();
    if (at < previous_.size() && Same(previous_[at], e)) {
      elements_.push_back(previous_[at]);
      return;
    }
    if (e.null) {
      elements_.push_back(compare::IdentifierPool::kNull);
      return;
    }
    attributes_.clear();
    for (const compare::AttributeText& a : e.attributes) attributes_.push_back({a.name, a.value});
    elements_.push_back(pool_.Intern(e.physicalId, e.type, e.name, attributes_));
  }
  void EndPath() override {
    add_(elements_.data(), elements_.size());
    previous_.swap(elements_);
    elements_.clear();
  }

  void Module(const VakListValVakPLMID& path) {
    elements_.clear();
    for (const VakPLMID& id : path) {
      if (id.IsNull()) {
        elements_.push_back(compare::IdentifierPool::kNull);
        continue;
      }
      // The attributes that the resolution gave (--attribute).
      attributes_.clear();
      if (const VakPLMIDAttributes* given = id.Attributes()) {
        given->ForEach([this](std::string_view name, std::string_view value) {
          attributes_.push_back({name, value});
        });
      }
      if (id.IsSimpleId()) {
        elements_.push_back(pool_.Intern(id.PhysicalId(), id.Type(), id.Name(), attributes_));
      } else {
        elements_.push_back(pool_.Intern(id.ToString(0).str(), id.Type(), id.Name(), attributes_));
      }
    }
    add_(elements_.data(), elements_.size());
  }

 private:
  // Whether the pool's element is the identifier `e`.
  bool Same(std::uint32_t element, const compare::ElementText& e) const {
    const compare::IdentifierPool& pool = pool_;
    if (pool.IsNull(element) || e.null) return pool.IsNull(element) == e.null;
    if (pool.PhysicalId(element) != e.physicalId || pool.Type(element) != e.type ||
        pool.Name(element) != e.name) {
      return false;
    }
    const std::span<const compare::AttributeNumbers> held = pool.Attributes(element);
    if (held.size() != e.attributes.size()) return false;
    // Each name once on both: every attribute given is among those held, with its value.
    for (const compare::AttributeText& a : e.attributes) {
      const auto found = std::find_if(held.begin(), held.end(), [&](compare::AttributeNumbers h) {
        return pool.Text(h.name) == a.name;
      });
      if (found == held.end() || pool.Text(found->value) != a.value) return false;
    }
    return true;
  }

  compare::IdentifierPool& pool_;
  AddPath add_;
  std::vector<std::uint32_t> elements_;  // the path being read
  std::vector<std::uint32_t> previous_;  // the path before it
  std::vector<compare::AttributeView> attributes_;
};

// A side that was not had: its rc and the line that says why.
struct SideFailure {
  int rc;
  std::string line;
  std::optional<ResultDocument> refusal;  // a filter:NAME that names none or several
};

// Reads a document side whole through `feed`, its header into `header`. A text that is not such
// a document is a command line that cannot run (UsageError, one line).
void ReadDocument(const SideSpec& spec, PathFeed& feed, compare::ResultHeader& header) {
  int fd = STDIN_FILENO;
  if (spec.given != "-") {
    fd = ::open(spec.given.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be read is told in a document too, as the other commands' inputs are.
    if (fd < 0) throw UsageError{spec.Named() + " cannot be read: " + std::strerror(errno), true};
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      throw UsageError{spec.Named() + " is a folder, not a result document", true};
    }
  }
  std::string why;
  bool ok = false;
  try {
    ok = compare::ReadResultDocument(fd, feed, header, why);
  } catch (...) {
    if (fd != STDIN_FILENO) ::close(fd);
    throw;
  }
  if (fd != STDIN_FILENO) ::close(fd);
  if (!ok) throw UsageError{spec.Named() + " " + why};
}

// A document side's failure: the document of a failed run.
std::optional<SideFailure> FailureOf(const SideSpec& spec, const compare::ResultHeader& header) {
  const int rc = *header.rc;
  if (rc < 0) {
    std::string line = spec.Named() + " holds a failed result (rc " + std::to_string(rc) + ")";
    if (!header.cause.empty()) line += ": " + header.cause;
    return SideFailure{rc, line, std::nullopt};
  }
  return std::nullopt;
}

// Reads a document side whole into the builder; a document of a failed run is that side's
// failure.
std::optional<SideFailure> ReadDocumentSide(const SideSpec& spec, ComparisonBuilder& builder) {
  compare::ResultHeader header;
  PathFeed feed(builder);
  builder.BeginSide(spec.side);
  ReadDocument(spec, feed, header);
  builder.EndSide(*header.rc);
  return FailureOf(spec, header);
}

// The second document side, read on a thread of its own while the first is read: its paths are
// numbered in a pool of its own and held, then, once the first side is in (the builder takes one
// side after the other), numbered in the builder's pool in the order they came, so that the
// builder sees what it would have seen reading the two one after the other.
class DocumentReadAhead {
 public:
  explicit DocumentReadAhead(const SideSpec& spec) : spec_(spec), thread_([this] { Read(); }) {}
  // Without Finish (the first side could not be compared): the read stops at its next path.
  ~DocumentReadAhead() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  DocumentReadAhead(const DocumentReadAhead&) = delete;
  DocumentReadAhead& operator=(const DocumentReadAhead&) = delete;

  // What ReadDocumentSide gives for the side, its paths now in the builder.
  std::optional<SideFailure> Finish(ComparisonBuilder& builder) {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    constexpr std::uint32_t kUnset = UINT32_MAX;
    std::vector<std::uint32_t> number(pool_.Elements(), kUnset);
    number[compare::IdentifierPool::kNull] = compare::IdentifierPool::kNull;
    std::vector<std::uint32_t> path;
    std::vector<compare::AttributeView> attributes;
    builder.BeginSide(spec_.side);
    for (std::size_t p = 0; p < paths_.Size(); ++p) {
      path.clear();
      for (const std::uint32_t e : paths_[p]) {
        if (number[e] == kUnset) {
          attributes.clear();
          for (const compare::AttributeNumbers& a : pool_.Attributes(e)) {
            attributes.push_back({pool_.Text(a.name), pool_.Text(a.value)});
          }
          number[e] =
              builder.Pool().Intern(pool_.PhysicalId(e), pool_.Type(e), pool_.Name(e), attributes);
        }
        path.push_back(number[e]);
      }
      builder.AddPath(path.data(), path.size());
    }
    builder.EndSide(*header_.rc);
    return FailureOf(spec_, header_);
  }

 private:
  struct Stopped {};

  void Read() {
    try {
      PathFeed feed(pool_, [this](const std::uint32_t* elements, std::size_t count) {
        if (stop_) throw Stopped{};
        paths_.Add(elements, count);
      });
      ReadDocument(spec_, feed, header_);
    } catch (const Stopped&) {
      // Not wanted any more.
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  const SideSpec& spec_;
  compare::IdentifierPool pool_;
  compare::PathList paths_;
  compare::ResultHeader header_;
  std::exception_ptr failure_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once the rest is ready
};

// Runs a filter:ID side (execute --filter-id ID --paths) and adds its paths; its errors join
// `errors`. The failure carries the cause from the run's own exchanges.
// `byName`: --root was given, so the side was looked up by name.
std::optional<SideFailure> RunFilterSide(const SideSpec& spec, const GlobalOptions& global,
                                         bool byName, ComparisonBuilder& builder,
                                         boost::json::array& errors) {
  const std::size_t before = vakhost::RecordedHttpExchanges().size();
  VakIAdpErrorMonitor monitor;
  VakListValVakPLMID roots;
  int rc = 0;
  {
    VakPathsArray paths;
    rc = OruNextGenFilterServices::ExecuteFilter(ParseIdentifier(spec.filterId), roots, paths,
                                                 &monitor, VakOmxJsonObject());
    builder.BeginSide(spec.side);
    PathFeed feed(builder);
    for (const VakListValVakPLMID& path : paths) feed.Module(path);
    builder.EndSide(rc);
  }
  const boost::json::array runErrors = ErrorsJson(monitor);
  for (const boost::json::value& e : runErrors) errors.push_back(e);
  if (rc >= 0) return std::nullopt;
  std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
  exchanges.erase(exchanges.begin(), exchanges.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(before, exchanges.size())));
  std::string cause = LikelyCause(exchanges, runErrors, EffectiveUrl(global), true, rc);
  // A name given where an identifier was taken: --root makes it a name among a root's filters.
  if (!byName && cause.find(" is unknown to the server (") != std::string::npos) {
    cause += "; to name a filter by its name or title, give --root ID";
  }
  return SideFailure{rc, spec.Named() + " failed: " + cause, std::nullopt};
}

// With --root, a filter:NAME side is the filter of that name or title among the root's filters
// (as --filter NAME --root ID on the other commands); the lookup's errors join `errors`.
std::optional<SideFailure> ChooseSideFilter(SideSpec& spec, const std::string& root,
                                            const GlobalOptions& global, OperationRun& operation,
                                            boost::json::array& errors) {
  FilterChoice choice;
  choice.name = spec.filterId;
  choice.root = root;
  std::optional<ResultDocument> failed;
  const VakPLMID id = ChosenFilter("compare", choice, operation, failed, spec.Named());
  if (!failed) {
    spec.filterId = id.ToString(0).str();
    return std::nullopt;
  }
  if (failed->Refused()) return SideFailure{0, "", std::move(failed)};
  const boost::json::value& lookupErrors = failed->Find("errors")->value;
  for (const boost::json::value& e : lookupErrors.get_array()) errors.push_back(e);
  return SideFailure{failed->rc(),
                     spec.Named() + " failed: " +
                         LikelyCause(vakhost::RecordedHttpExchanges(), lookupErrors,
                                     EffectiveUrl(global), true, failed->rc()),
                     std::nullopt};
}

// What the comparison is: the run's "about" with each side named by its source and, for a
// filter: side, the filter as the server's specification named it.
boost::json::object SidesAbout(OperationRun& operation, const SideSpec& left,
                               const SideSpec& right) {
  const boost::json::object run = AboutJson(operation.Described());
  boost::json::object about{{"command", run.at("command")}};
  for (const SideSpec* spec : {&left, &right}) {
    boost::json::object side{{"source", spec->given}};
    if (spec->IsFilter()) {
      NamedFilter named;
      if (const TransferFeedback* feedback = operation.Feedback()) {
        named = feedback->SpecifiedFilter(spec->filterId);
      }
      boost::json::object filter{{"physicalid", spec->filterId}};
      if (!named.name.empty()) filter["name"] = named.name;
      if (!named.title.empty()) filter["title"] = named.title;
      side["filter"] = std::move(filter);
    }
    about[spec->side == Side::kLeft ? "left" : "right"] = std::move(side);
  }
  for (const char* key : {"server", "started", "version"}) about[key] = run.at(key);
  return about;
}

int Compare(const CompareArguments& a, const GlobalOptions& global) {
  SideSpec left = ParseSide(Side::kLeft, a.left);
  SideSpec right = ParseSide(Side::kRight, a.right);
  if (a.root && !left.IsFilter() && !right.IsFilter()) {
    throw UsageError{"compare: --root ID goes with a filter:NAME side"};
  }
  if (a.left == "-" && a.right == "-") {
    throw UsageError{"the standard input can be one side only: LEFT and RIGHT are both -"};
  }
  const std::vector<std::string> attributes = AskedAttributes("compare", a.attributes);
  // A digest document on a side: the comparison says only whether the other side matches it.
  const auto leftDigest = compare::ReadDigestSide(a.left, left.Named());
  const auto rightDigest = compare::ReadDigestSide(a.right, right.Named());
  if (leftDigest || rightDigest) {
    if (a.by == "object") throw UsageError{"compare: --by object does not go with a digest side"};
    return compare::CompareWithDigest(a.left, a.right, leftDigest, rightDigest, a.root, a.exitCode,
                                      global);
  }
  if (!compare::IsCompareFormat(global.format)) {
    throw UsageError{"--format " + global.format +
                     " does not go with compare: json, compact, jsonl, count, tree, csv or html"};
  }
  if (global.format == "html" && a.by == "object") {
    throw UsageError{"--format html goes with compare by path, not --by object"};
  }
  for (const std::string& field : a.ignore) {
    if (!compare::CompareOptions().Ignore(field) || !PlainAttributeName(field)) {
      throw UsageError{"--ignore " + vak_text::Printable(field) +
                       ": a field is physicalid, type, name or attributes.NAME"};
    }
  }
  OperationRun operation(
      global, RunSettings{.document = DocumentKind::kComparison,
                          .server = left.IsFilter() || right.IsFilter() ? ServerUse::kAsked
                                                                        : ServerUse::kNotAsked,
                          .attributes = attributes});

  compare::CompareOptions options;
  options.byObject = a.by == "object";
  for (const std::string& field : a.ignore) options.Ignore(field);
  ComparisonBuilder builder(a.left, a.right, std::move(options));
  boost::json::array errors;
  std::optional<SideFailure> failure;
  try {
    // Documents first, so that a side that cannot be compared stops the command before anything
    // is sent; the side read first is the one held whole. Two documents are read at once.
    if (!left.IsFilter() && !right.IsFilter()) {
      DocumentReadAhead second(right);
      failure = ReadDocumentSide(left, builder);
      if (!failure) failure = second.Finish(builder);
    } else {
      for (const SideSpec* spec : {&left, &right}) {
        if (!failure && !spec->IsFilter()) failure = ReadDocumentSide(*spec, builder);
      }
    }
    // Then the names of filter:NAME sides, then the runs.
    for (SideSpec* spec : {&left, &right}) {
      if (a.root && !failure && spec->IsFilter()) {
        failure = ChooseSideFilter(*spec, *a.root, global, operation, errors);
      }
    }
    if (failure && failure->refusal) return operation.Finish(*failure->refusal);
    for (const SideSpec* spec : {&left, &right}) {
      if (!failure && spec->IsFilter())
        failure = RunFilterSide(*spec, global, a.root.has_value(), builder, errors);
    }
  } catch (const std::bad_alloc&) {
    operation.EndTransfers();
    operation.Say("not enough memory to compare " + a.left + " and " + a.right);
    return 1;
  }
  const std::unique_ptr<compare::Comparison> comparison = builder.Finish(!failure);

  compare::CompareDocument doc;
  doc.rc = failure ? failure->rc : 0;
  doc.comparison = comparison.get();
  doc.errors = std::move(errors);
  doc.about = SidesAbout(operation, left, right);
  doc.exchanges = ExchangesJson(operation.EndTransfers());
  doc.same = a.same;
  doc.attributes = attributes;
  if (failure) {
    operation.Say(failure->line);
    doc.cause = vak_text::Printable(failure->line);  // the line as shown, for scripts
  }
  const int status =
      operation.Write(doc.rc, [&](OutputSink& out, const FormatLimits& limits, bool toTerminal) {
        compare::WriteComparison(doc, global.format, out, limits, toTerminal);
      });
  if (status == 0 && a.exitCode && comparison->Differ()) return kDifferStatus;
  return status;
}

}  // namespace

void AddCompareCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("compare", "Compare two results path by path, as occurrences");
  auto args = std::make_shared<CompareArguments>();
  cmd->add_option("LEFT", args->left,
                  "A result document of execute --paths (json or jsonl; - for standard input), "
                  "or filter:ID to run the saved filter ID now")
      ->required();
  cmd->add_option("RIGHT", args->right, "The other side, as LEFT")->required();
  cmd->add_option("--by", args->by,
                  "path (default): the paths of each side by occurrence; object: each end "
                  "object with its number of occurrences on each side")
      ->check(CLI::IsMember({"path", "object"}))
      ->type_name("WHAT");
  cmd->add_option_function<std::string>(
         "--root", [args](const std::string& v) { args->root = v; },
         "filter:NAME sides name filters of this root by their name or title (as filters and "
         "infos show them), or still by identifier")
      ->type_name("ID");
  AddAttributeOption(*cmd, args->attributes);
  cmd->add_option("--ignore", args->ignore,
                  "Leave FIELD out of the comparison (repeatable): physicalid, type, name or "
                  "attributes.NAME")
      ->allow_extra_args(false)
      ->type_name("FIELD");
  cmd->add_flag("--same", args->same,
                "List the same paths (or objects) too, in every format; without it only the "
                "differences are listed, beside the count of the same");
  cmd->add_flag("--exit-code", args->exitCode,
                "Exit status 3 when the sides differ (0 when they agree; 1 and 2 as always)");
  cmd->footer(
      "Paths are matched by occurrence: the root, then per level the instance (the object, for "
      "a\nlevel without one). The document holds \"left\" and \"right\" (source, rc, paths, "
      "occurrences,\ndistinct_objects), \"only_left\", \"only_right\", \"changed\" (the same "
      "occurrence, a field\ndiffering: both paths and the \"fields\"), \"moved\" (an instance "
      "under another parent, with\nthe paths below it), \"same\" (a number; with --same the "
      "paths under \"same_paths\"), and the\nerrors and exchanges of filter:ID runs. Formats: "
      "json, compact, jsonl, count, tree (the\ndifferences with the lines that place them, "
      "marked - left only, + right only, ~ changed,\n> moved, blank the same), csv (a first "
      "column side), html (a page for a browser). Exit\nstatus: 0, 1 when a side failed, 2 for "
      "a side that is not a result document or cannot be\nread (nothing is sent then), 3 with "
      "--exit-code when the sides differ.\n"
      "A side may be a digest document (execute --paths --format digest): the comparison then\n"
      "says only whether the other side has the same digest (\"match\"; 3 with --exit-code when\n"
      "not), in json, compact or tree.\n\n"
      "Global options (before or after the command; advfilter --help tells each): --url URL\n"
      "(for filter: sides), -o FILE, --format FORMAT (json, compact, jsonl, count, tree, csv,\n"
      "html), --depth N and --max-nodes N (tree), -q, --force-terminal, --timeout-ms MS and\n"
      "the other connection options.\n\n"
      "Example:\n  advfilter --url http://127.0.0.1:8080 compare "
      "filter:1DAF59C4C547EEFE45FEF2DD38269722 filter:64ACB620B95B6A228FB3946F824E8464 "
      "--format tree\n");
  cmd->callback(
      [&options, &run, args] { run = [&options, args] { return Compare(*args, options); }; });
}

}  // namespace advfilter_cli
