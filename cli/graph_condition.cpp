#include "cli/graph_condition.h"

#include <boost/json.hpp>
#include <cctype>

#include "cli/transfer_feedback.h"

namespace advfilter_cli {

namespace {

namespace json = boost::json;

// The value at a member path written as the server writes it: "batch.expands[0].graph.x.uql".
const json::value* AtMemberPath(const json::value& root, std::string_view path) {
  const json::value* at = &root;
  std::size_t i = 0;
  while (i < path.size() && at) {
    if (path[i] == '.') {
      ++i;
      continue;
    }
    if (path[i] == '[') {
      const std::size_t close = path.find(']', i);
      if (close == std::string_view::npos || !at->is_array()) return nullptr;
      std::size_t index = 0;
      for (std::size_t k = i + 1; k < close; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(path[k]))) return nullptr;
        index = index * 10 + static_cast<std::size_t>(path[k] - '0');
      }
      at = index < at->get_array().size() ? &at->get_array()[index] : nullptr;
      i = close + 1;
      continue;
    }
    const std::size_t end = path.find_first_of(".[", i);
    const std::string_view key = path.substr(i, end == std::string_view::npos ? end : end - i);
    at = at->is_object() ? at->get_object().if_contains(key) : nullptr;
    i = end == std::string_view::npos ? path.size() : end;
  }
  return at;
}

// `message` with each "offset N" counted from `base` and at most `length` (the end of the given
// text, where the module's closing parenthesis stands); false when an offset lies before `base`,
// in the part that the module built.
bool Rebased(const std::string& message, std::size_t base, std::size_t length, std::string& out) {
  static constexpr std::string_view kWord = "offset ";
  out.clear();
  std::size_t i = 0;
  while (i < message.size()) {
    const std::size_t at = message.find(kWord, i);
    if (at == std::string::npos) break;
    std::size_t digits = at + kWord.size();
    std::size_t value = 0;
    while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits]))) {
      value = value * 10 + static_cast<std::size_t>(message[digits] - '0');
      ++digits;
    }
    out.append(message, i, at + kWord.size() - i);
    if (digits > at + kWord.size()) {
      if (value < base) return false;
      out += std::to_string(std::min(value - base, length));
    }
    i = digits;
  }
  out.append(message, i, std::string::npos);
  return true;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return out + "'";
}

}  // namespace

std::optional<std::string> GraphConditionCause(const vakhost::HttpExchange& refused,
                                               std::string_view requestBody,
                                               const GraphShorthands& given) {
  if (refused.status != 400 || requestBody.empty()) return std::nullopt;
  boost::system::error_code ec;
  const json::value answer = json::parse(refused.bodyStart, ec);
  if (ec || !answer.is_object()) return std::nullopt;
  const json::object& error = answer.get_object();
  const json::value* member = error.if_contains("member");
  const json::value* position = error.if_contains("position");
  const json::value* message = error.if_contains("error");
  if (!member || !member->is_string() || !position || !position->is_int64() || !message ||
      !message->is_string() || position->get_int64() < 0) {
    return std::nullopt;
  }
  const std::string path(member->get_string());
  const char* option = nullptr;
  const std::optional<std::string>* text = nullptr;
  if (path.find("descending_condition_object") != std::string::npos) {
    option = "--graph-object";
    text = &given.object;
  } else if (path.find("descending_condition_relation") != std::string::npos) {
    option = "--graph-relation";
    text = &given.relation;
  }
  if (!option || !*text) return std::nullopt;

  const json::value request = json::parse(requestBody, ec);
  if (ec) return std::nullopt;
  const json::value* sent = AtMemberPath(request, path);
  if (!sent || !sent->is_string()) return std::nullopt;
  // The given text closes the built condition, as "(<given>)".
  const std::string built(sent->get_string());
  const std::string& user = **text;
  const std::string tail = "(" + user + ")";
  if (built.size() < tail.size() || built.compare(built.size() - tail.size(), tail.size(), tail)) {
    return std::nullopt;
  }
  const std::size_t base = built.size() - tail.size() + 1;
  const auto at = static_cast<std::size_t>(position->get_int64());
  if (at < base) return std::nullopt;

  // The server names its condition first ("condition <member>: ..."); the option stands for it.
  std::string words(message->get_string());
  const std::string prefix = "condition " + path + ": ";
  if (words.compare(0, prefix.size(), prefix) == 0) words.erase(0, prefix.size());
  const std::string service = UrlPath(refused.url);
  const std::string where =
      " (" + refused.method + " ..." + service.substr(service.rfind('/')) + " answered 400)";
  std::string rebased;
  if (Rebased(words, base, user.size(), rebased)) {
    return "the server refused " + std::string(option) + " " + Quoted(user) + ": " + rebased +
           where;
  }
  // Some of it lies in what the module put around the text (a parenthesis of the text closed the
  // module's own): the server's offsets, and where the text begins among them.
  return "the server refused " + std::string(option) + " " + Quoted(user) + ": " + words +
         " (offsets in the condition sent, where the option's text begins at offset " +
         std::to_string(base) + ")" + where;
}

}  // namespace advfilter_cli
