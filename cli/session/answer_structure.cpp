/*
 * Scans an answer with an event-driven JSON parser and hands the relations it finds to the host as
 * structure links. The parser calls the handlers of RelationItems in document order: depth_ and
 * resultsDepth_ tell where the scan stands, on_key points field_ at the string that the next value
 * should fill, and the end of an item moves a complete link to links_. Only after the parse does
 * LearnStructureFromAnswer turn the collected strings into identifiers.
 */
#include "cli/session/answer_structure.h"

#include <boost/json/basic_parser_impl.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host.h"

namespace advfilter_cli {

namespace {

namespace json = boost::json;

struct Link {
  std::string relation, from, to;
};

// Reads the relation items of the top-level "results" array as the parser goes, keeping nothing
// else.
class RelationItems {
 public:
  // Boost.JSON requires these four limits of a handler; the largest size_t in effect lifts them,
  // so a long answer is not rejected for its size.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit RelationItems(std::vector<Link>& links) : links_(links) {}

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) {
    Value();
    // The "results" array is at depth 2 and its items at depth 3, so only an object at depth 3
    // starts a new item; one nested inside an item is at depth 4 and leaves item_ alone.
    if (++depth_ == resultsDepth_ + 1 && resultsDepth_ > 0) item_ = Item{};
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    if (resultsDepth_ > 0 && depth_ == resultsDepth_ + 1) Take();
    --depth_;
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    // Saved first, because Value() clears resultsNext_.
    const bool results = resultsNext_;
    Value();
    if (++depth_ == 2 && results) resultsDepth_ = 2;
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code&) {
    if (depth_ == resultsDepth_) resultsDepth_ = -1;
    --depth_;
    return true;
  }
  bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view last, std::size_t, boost::system::error_code&) {
    // A key may arrive in parts, so it is compared only once the last part is appended.
    text_.append(last.data(), last.size());
    if (depth_ == 1) resultsNext_ = text_ == "results";
    field_ = nullptr;
    if (resultsDepth_ > 0 && depth_ == resultsDepth_ + 1) {
      if (text_ == "kind") field_ = &item_.kind;
      if (text_ == "resourceid") field_ = &item_.link.relation;
      if (text_ == "from") field_ = &item_.link.from;
      if (text_ == "to") field_ = &item_.link.to;
    }
    text_.clear();
    return true;
  }
  bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
    if (field_) text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view last, std::size_t, boost::system::error_code&) {
    if (field_) {
      text_.append(last.data(), last.size());
      *field_ = std::move(text_);
      // A moved-from string has an unspecified value, and the next key is appended to text_.
      text_.clear();
    }
    Value();
    return true;
  }
  bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, boost::system::error_code&) { return Value(); }
  bool on_uint64(std::uint64_t, json::string_view, boost::system::error_code&) { return Value(); }
  bool on_double(double, json::string_view, boost::system::error_code&) { return Value(); }
  bool on_bool(bool, boost::system::error_code&) { return Value(); }
  bool on_null(boost::system::error_code&) { return Value(); }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  struct Item {
    std::string kind;
    Link link;
  };

  // A value has begun or ended: the member name before it is used up.
  bool Value() {
    resultsNext_ = false;
    field_ = nullptr;
    return true;
  }
  // Drops items of another kind and those with an absent or empty identifier. A number or null
  // leaves its field unfilled, so it does not make a link either.
  void Take() {
    if (item_.kind == "relation" && !item_.link.relation.empty() && !item_.link.from.empty() &&
        !item_.link.to.empty()) {
      links_.push_back(std::move(item_.link));
    }
    item_ = Item{};
  }

  std::vector<Link>& links_;
  int depth_ = 0;
  int resultsDepth_ = -1;  // depth of the "results" array while inside it
  bool resultsNext_ = false;
  std::string text_;
  std::string* field_ = nullptr;
  Item item_;
};

}  // namespace

std::size_t LearnStructureFromAnswer(std::string_view answer) {
  std::vector<Link> links;
  json::parse_options options;
  options.max_depth = 512;
  json::basic_parser<RelationItems> parser(options, links);
  boost::system::error_code ec;
  // False says that no more input follows. A fault, or nesting deeper than 512, ends the scan, and
  // the links collected by then are still used below.
  parser.write_some(false, answer.data(), answer.size(), ec);
  for (const Link& link : links) {
    const VakPLMID relation = VakPLMID::FromPhysicalId(link.relation);
    // An item with from A, resourceid R and to B gives two links, A to R and R to B, but counts as
    // 1 in the result.
    vakhost::AddStructureLink(VakPLMID::FromPhysicalId(link.from), relation);
    vakhost::AddStructureLink(relation, VakPLMID::FromPhysicalId(link.to));
  }
  return links.size();
}

}  // namespace advfilter_cli
