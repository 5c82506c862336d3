/*
 * Turns the text of a condition into a flat vector of nodes and evaluates that vector against
 * subjects. Condition::Parse runs a ConditionParser, which looks one token ahead and adds operands
 * before the node that uses them, nodes referring to each other by index. The finished top node is
 * copied to index 0, where Matches starts its walk. An empty vector stands for an empty text.
 * Matches keeps no state between calls.
 */
#include "server/condition.h"

#include <algorithm>
#include <cctype>

namespace refserver {

// Which members count depends on `kind`. The parser also puts the field's name into `attribute`
// for the built-in fields, where evaluation does not look at it.
struct Condition::Node {
  enum class Kind { kAnd, kOr, kNot, kField, kPlain };
  enum class Field { kTaxonomies, kType, kName, kPhysicalId, kAttribute };
  Kind kind = Kind::kPlain;
  std::vector<int> operands;  // kAnd, kOr: two or more; kNot: one
  Field field = Field::kAttribute;
  std::string attribute;  // kField with Field::kAttribute
  std::string value;      // kField: without a trailing '*'; kPlain: in lower case
  bool prefix = false;    // kField: the value ended in '*'
};

namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
  if (lowerNeedle.size() > text.size()) return false;
  auto it =
      std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != text.end();
}

// '*' is a word character, so a prefix value such as abc* arrives as one token and ParsePrimary
// takes the star off.
bool IsWordChar(char c) {
  return !std::isspace(static_cast<unsigned char>(c)) && c != '(' && c != ')' && c != ':' &&
         c != '"';
}

std::string At(std::size_t position) { return " at offset " + std::to_string(position); }

}  // namespace

// Recursive descent over the text; nodes are appended to the condition as they are built.
class ConditionParser {
 public:
  // Keeps only a view of the text, which must outlive the parser.
  ConditionParser(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  Condition Run() {
    Condition c;
    Next();
    // White space alone ends here as well, since Next skips it and finds the end.
    if (token_.kind == Kind::kEnd) return c;
    nodes_ = &c.nodes_;
    // For "a AND b" the vector becomes 0 placeholder, 1 a, 2 b, 3 the AND of 1 and 2; node 3 is
    // then copied over 0. The copy moves no other node, so the operand indexes stay right.
    nodes_->emplace_back();  // the top node's place
    const int top = ParseOr();
    // ParseOr returns at the first token it cannot use, such as the second word of "a b"; without
    // this check the rest of the text would be dropped silently.
    if (token_.kind != Kind::kEnd) {
      Fail("expected AND, OR or the end of the condition, found " + Describe() + At(token_.start),
           token_.start);
    }
    // Keep the top node at index 0.
    (*nodes_)[0] = (*nodes_)[static_cast<std::size_t>(top)];
    return c;
  }

 private:
  enum class Kind { kEnd, kOpen, kClose, kColon, kWord, kQuoted, kAnd, kOr, kNot };
  struct Token {
    Kind kind = Kind::kEnd;
    std::size_t start = 0;
    std::string text;
  };
  using Node = Condition::Node;

  // Throwing ends the whole parse, so callers need not restore depth_ first.
  [[noreturn]] static void Fail(std::string message, std::size_t position) {
    throw ConditionError{position, std::move(message)};
  }

  std::string Describe() const {
    switch (token_.kind) {
      case Kind::kEnd:
        return "the end of the condition";
      case Kind::kOpen:
        return "'('";
      case Kind::kClose:
        return "')'";
      case Kind::kColon:
        return "':'";
      case Kind::kQuoted:
        return "\"" + token_.text + "\"";
      default:
        return "'" + token_.text + "'";
    }
  }

  // Replaces token_ with the token that starts at pos_ and leaves pos_ just behind it. At the end
  // of the text it gives kEnd however often it is called.
  void Next() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    token_ = Token{Kind::kEnd, pos_, {}};
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (c == '(' || c == ')' || c == ':') {
      token_.kind = c == '(' ? Kind::kOpen : c == ')' ? Kind::kClose : Kind::kColon;
      token_.text = std::string(1, c);
      ++pos_;
      return;
    }
    if (c == '"') {
      ++pos_;
      std::string value;
      while (true) {
        if (pos_ >= text_.size()) Fail("unterminated quoted text" + At(token_.start), token_.start);
        const char q = text_[pos_++];
        if (q == '"') break;
        // A backslash before any other character is kept as text, so a\b in quotes holds three
        // characters.
        if (q == '\\' && pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\\')) {
          value += text_[pos_++];
        } else {
          value += q;
        }
      }
      token_.kind = Kind::kQuoted;
      token_.text = std::move(value);
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
    token_.text = std::string(text_.substr(start, pos_ - start));
    // Quoted text has returned above, so "AND" in quotes is a term and not a keyword.
    token_.kind = token_.text == "AND"   ? Kind::kAnd
                  : token_.text == "OR"  ? Kind::kOr
                  : token_.text == "NOT" ? Kind::kNot
                                         : Kind::kWord;
  }

  int Add(Node node) {
    nodes_->push_back(std::move(node));
    return static_cast<int>(nodes_->size() - 1);
  }

  // One node for a whole chain "a OR b OR c", so that long chains do not nest.
  int ParseOr() {
    // Each operand is a whole AND chain, so a OR b AND c means a OR (b AND c). A single operand is
    // returned as it is, without a node around it.
    const int first = ParseAnd();
    if (token_.kind != Kind::kOr) return first;
    Node n;
    n.kind = Node::Kind::kOr;
    n.operands.push_back(first);
    while (token_.kind == Kind::kOr) {
      Next();
      n.operands.push_back(ParseAnd());
    }
    return Add(std::move(n));
  }

  int ParseAnd() {
    const int first = ParseNot();
    if (token_.kind != Kind::kAnd) return first;
    Node n;
    n.kind = Node::Kind::kAnd;
    n.operands.push_back(first);
    while (token_.kind == Kind::kAnd) {
      Next();
      n.operands.push_back(ParseNot());
    }
    return Add(std::move(n));
  }

  // Takes only the next primary, so NOT a AND b means (NOT a) AND b.
  int ParseNot() {
    if (token_.kind != Kind::kNot) return ParsePrimary();
    // depth_ counts the NOTs and parentheses open around the current token, so (a) AND (b) reaches
    // 1, not 2. Testing before the recursion is what bounds the call stack, here and later in
    // Matches.
    if (++depth_ > maxDepth_) Fail("condition nested too deeply" + At(token_.start), token_.start);
    Next();
    Node n;
    n.kind = Node::Kind::kNot;
    n.operands.push_back(ParseNot());
    --depth_;
    return Add(std::move(n));
  }

  int ParsePrimary() {
    if (token_.kind == Kind::kOpen) {
      const std::size_t open = token_.start;
      if (++depth_ > maxDepth_) Fail("condition nested too deeply" + At(open), open);
      Next();
      const int inner = ParseOr();
      if (token_.kind != Kind::kClose) {
        Fail("expected ')' to close the '(' at offset " + std::to_string(open) + ", found " +
                 Describe() + At(token_.start),
             token_.start);
      }
      --depth_;
      Next();
      return inner;
    }
    // Quoted text is not taken as a field name; a colon after it becomes an error in a caller.
    if (token_.kind == Kind::kQuoted) return PlainTerm();
    if (token_.kind != Kind::kWord) {
      Fail("expected a term, found " + Describe() + At(token_.start), token_.start);
    }
    // Only the token after a word tells a field from a plain term. When it is no colon, scanning
    // goes back to just behind the word, whose text is as long in token_ as in the source.
    Token word = token_;
    Next();
    if (token_.kind != Kind::kColon) {
      token_ = std::move(word);
      pos_ = token_.start + token_.text.size();
      return PlainTerm();
    }
    Next();
    // An unquoted keyword is refused as a value: name:AND fails, while name:"AND" is accepted.
    if (token_.kind != Kind::kWord && token_.kind != Kind::kQuoted) {
      Fail("expected a value after '" + word.text + ":', found " + Describe() + At(token_.start),
           token_.start);
    }
    Node n;
    n.kind = Node::Kind::kField;
    // The comparison respects letter case, so Type:x looks for an attribute called Type.
    n.field = word.text == "flattenedtaxonomies" ? Node::Field::kTaxonomies
              : word.text == "type"              ? Node::Field::kType
              : word.text == "name"              ? Node::Field::kName
              : word.text == "physicalid"        ? Node::Field::kPhysicalId
                                                 : Node::Field::kAttribute;
    n.attribute = word.text;
    n.value = token_.text;
    // The star counts in quoted values too. name:* leaves an empty prefix, which fits every name;
    // on an attribute field it asks only whether the subject has that attribute.
    if (!n.value.empty() && n.value.back() == '*') {
      n.prefix = true;
      n.value.pop_back();
    }
    Next();
    return Add(std::move(n));
  }

  int PlainTerm() {
    Node n;
    n.kind = Node::Kind::kPlain;
    n.value = token_.text;
    // Lowered once here, because ContainsIgnoringCase lowers only the text it searches.
    for (char& ch : n.value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Next();
    return Add(std::move(n));
  }

  std::string_view text_;
  int maxDepth_;
  std::size_t pos_ = 0;
  Token token_;
  int depth_ = 0;
  std::vector<Node>* nodes_ = nullptr;
};

// Defined here because the vector needs the complete Node to destroy or move its elements, and the
// header only declares Node.
Condition::Condition() = default;
Condition::~Condition() = default;
Condition::Condition(Condition&&) noexcept = default;
Condition& Condition::operator=(Condition&&) noexcept = default;

// With one wrapped level the parser allows 201, so a condition nested 200 deep still parses inside
// the added parentheses.
Condition Condition::Parse(std::string_view text, int wrappedLevels) {
  return ConditionParser(text, kMaxNesting + wrappedLevels).Run();
}

bool Condition::MatchesEverything() const { return nodes_.empty(); }

namespace {

// substr stops at the end of a short candidate, so "ab" compares unequal to the prefix "abc".
bool ValueMatches(std::string_view candidate, const std::string& value, bool prefix) {
  if (prefix) return candidate.substr(0, value.size()) == value;
  return candidate == value;
}

}  // namespace

// One pass over the vector is enough, because the operands of AND, OR and NOT are in it and are
// judged themselves. A plain term also reads the name and the attributes, so it gives false.
bool Condition::OnTypeOnly() const {
  return std::all_of(nodes_.begin(), nodes_.end(), [](const Node& n) {
    if (n.kind == Node::Kind::kPlain) return false;
    return n.kind != Node::Kind::kField || n.field == Node::Field::kTaxonomies ||
           n.field == Node::Field::kType;
  });
}

bool Condition::Matches(const Subject& s) const {
  if (nodes_.empty()) return true;
  // Recursion depth is bounded by the parser's nesting limit.
  auto eval = [this, &s](auto& self, int index) -> bool {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    switch (n.kind) {
      case Node::Kind::kAnd:
        return std::all_of(n.operands.begin(), n.operands.end(),
                           [&](int o) { return self(self, o); });
      case Node::Kind::kOr:
        return std::any_of(n.operands.begin(), n.operands.end(),
                           [&](int o) { return self(self, o); });
      case Node::Kind::kNot:
        return !self(self, n.operands[0]);
      case Node::Kind::kField:
        switch (n.field) {
          case Node::Field::kTaxonomies:
            // A subject without taxonomies makes the term false, and a NOT around it true.
            if (!s.taxonomies) return false;
            return std::any_of(
                s.taxonomies->begin(), s.taxonomies->end(),
                [&n](const std::string& t) { return ValueMatches(t, n.value, n.prefix); });
          case Node::Field::kType:
            return ValueMatches(s.type, n.value, n.prefix);
          case Node::Field::kName:
            return ValueMatches(s.name, n.value, n.prefix);
          case Node::Field::kPhysicalId:
            return ValueMatches(s.physicalId, n.value, n.prefix);
          case Node::Field::kAttribute:
            if (!s.attributes) return false;
            return std::any_of(
                s.attributes->begin(), s.attributes->end(), [&n](const Attribute& a) {
                  return a.first == n.attribute && ValueMatches(a.second, n.value, n.prefix);
                });
        }
        return false;
      case Node::Kind::kPlain:
        if (ContainsIgnoringCase(s.type, n.value) || ContainsIgnoringCase(s.name, n.value)) {
          return true;
        }
        if (!s.attributes) return false;
        return std::any_of(s.attributes->begin(), s.attributes->end(), [&n](const Attribute& a) {
          return ContainsIgnoringCase(a.second, n.value);
        });
    }
    return false;
  };
  return eval(eval, 0);
}

}  // namespace refserver
