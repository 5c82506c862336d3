// Conditions on objects and relations: parsed once, then evaluated against many subjects.
//
// Grammar (keywords in upper case only, white space between tokens is free):
//
//   condition := [ or ]                    empty text: matches everything
//   or        := and { "OR" and }
//   and       := not { "AND" not }
//   not       := "NOT" not | primary
//   primary   := "(" or ")" | term
//   term      := word ":" value            field term
//              | value                     plain term
//   value     := word | "quoted text"      inside quotes, \" stands for " and \\ for one backslash
//
// A word is a run of characters other than white space, parentheses, ':' and '"'.
//
// A field term compares one field of the subject with the value, exactly; a value ending in '*'
// matches every text that starts with what precedes the '*'. Fields: "flattenedtaxonomies" (true
// when one of the subject's taxonomy entries matches), "type", "name", "physicalid"; any other
// field names an attribute. A plain term is true when the value occurs, ignoring letter case, in
// the subject's type, its name or the value of one of its attributes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace refserver {

using Attribute = std::pair<std::string, std::string>;  // name, value

// What a condition looks at: an object or a relation.
struct Subject {
  std::string_view physicalId;
  std::string_view type;
  std::string_view name;
  const std::vector<std::string>* taxonomies = nullptr;  // "types/..." or "reltypes/..."
  const std::vector<Attribute>* attributes = nullptr;
};

// A condition text outside the grammar; `position` is the 0-based offset where it goes wrong.
struct ConditionError {
  std::size_t position = 0;
  std::string message;  // names the offset too
};

class Condition {
 public:
  Condition();  // matches everything
  ~Condition();
  Condition(Condition&&) noexcept;
  Condition& operator=(Condition&&) noexcept;

  // Parentheses and NOT nest at most this deep in a condition as people write it.
  static constexpr int kMaxNesting = 200;

  // Parses `text`; throws ConditionError when it is outside the grammar. `wrappedLevels` are the
  // levels that the server's own wrapping put around a condition that someone wrote (with usage
  // "binaryOnly": "(C) AND (...)"), which the limit does not count.
  static Condition Parse(std::string_view text, int wrappedLevels = 0);

  bool Matches(const Subject& subject) const;
  bool MatchesEverything() const;
  // True when the outcome depends on the subject's type and taxonomies alone, so that it may be
  // kept per type.
  bool OnTypeOnly() const;

 private:
  struct Node;
  std::vector<Node> nodes_;  // nodes_[0] is the top node when not empty
  friend class ConditionParser;
};

}  // namespace refserver
