/*
 * Builds the "about" object of a document from an About and draws such an object as one line of
 * text. AboutJson passes the URL through ServerOf, so the JSON gets scheme, host and port but no
 * user name or password. AboutLine reads the JSON alone, not the About, which is how it can also
 * describe the two sides of a comparison. Texts enter the JSON unchanged and go through Printable
 * when the line is drawn.
 */
#include "cli/output/about.h"

#include <cctype>
#include <ctime>

#include "platform/text/printable.h"

namespace advfilter_cli {

namespace json = boost::json;
using vak_text::Printable;

std::string StartTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the local struct, so calls on several threads share no static buffer.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json::value ServerOf(const std::optional<std::string>& url) {
  if (!url) return nullptr;
  const std::string& u = *url;
  const std::size_t colon = u.find("://");
  if (colon == std::string::npos || colon == 0) return nullptr;
  std::string scheme = u.substr(0, colon);
  // tolower is undefined for negative char values, hence the cast to unsigned char.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t start = colon + 3;
  // With no path, query or fragment find_first_of returns npos; substr cuts the resulting huge
  // length to the rest of the URL.
  std::string authority = u.substr(start, u.find_first_of("/?#", start) - start);
  // The user name and password never leave the URL.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
    // The last '@' counts, so "bob:p@w@host" leaves "host" and not "w@host".
    authority.erase(0, at + 1);
  }
  std::string host = authority;
  std::string port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return nullptr;
    // The brackets stay in the host, so the colons of an IPv6 address remain distinct from the one
    // that AboutLine puts before the port.
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      port = authority.substr(close + 2);
    }
  } else if (const std::size_t p = authority.rfind(':'); p != std::string::npos) {
    host = authority.substr(0, p);
    port = authority.substr(p + 1);
  }
  if (host.empty()) return nullptr;
  long number = scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    number = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || number > 65535) return nullptr;
      number = number * 10 + (c - '0');
    }
  }
  return json::object{{"scheme", scheme}, {"host", host}, {"port", number}};
}

json::object AboutJson(const About& a) {
  json::object o;
  o["command"] = a.command;
  // One known text is enough for a "filter"; "physicalid" is then written even when it is empty.
  if (!a.filterId.empty() || !a.filterName.empty() || !a.filterTitle.empty()) {
    json::object filter{{"physicalid", a.filterId}};
    if (!a.filterName.empty()) filter["name"] = a.filterName;
    if (!a.filterTitle.empty()) filter["title"] = a.filterTitle;
    o["filter"] = std::move(filter);
  }
  json::array roots;
  for (const std::string& r : a.roots) roots.emplace_back(r);
  o["roots"] = std::move(roots);
  // The key is present even without a usable URL: its value is then null, and AboutLine leaves the
  // server out.
  o["server"] = ServerOf(a.url);
  o["started"] = a.started;
  o["version"] = a.version;
  return o;
}

namespace {

std::string TextOf(const json::object& o, const char* key) {
  // A missing member and one that is not a string both read as empty, so callers need a single
  // test.
  const json::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

}  // namespace

std::string AboutLine(const json::value& value) {
  const json::object* about = value.if_object();
  if (!about) return "";
  std::string line = "advfilter " + Printable(TextOf(*about, "command"));
  std::vector<std::string> parts;
  if (const json::value* f = about->if_contains("filter"); f && f->is_object()) {
    const std::string id = TextOf(f->get_object(), "physicalid");
    const std::string name = TextOf(f->get_object(), "name");
    const std::string title = TextOf(f->get_object(), "title");
    std::string text = "filter ";
    std::string inner;
    // Title, name and identifier give `filter "All parts" (ALL-PARTS, 1DAF)`; name and identifier
    // give `filter ALL-PARTS (1DAF)`; the identifier alone stands without brackets. A name equal
    // to the title is not repeated.
    if (!title.empty()) {
      text += "\"" + Printable(title) + "\"";
      if (!name.empty() && name != title) inner = Printable(name);
    } else if (!name.empty()) {
      text += Printable(name);
    }
    if (!id.empty()) inner += (inner.empty() ? "" : ", ") + Printable(id);
    if (title.empty() && name.empty()) {
      text += inner;
    } else if (!inner.empty()) {
      text += " (" + inner + ")";
    }
    parts.push_back(text);
  }
  // A comparison's sides: each by its filter's title (or name) where known, and its source.
  for (const char* side : {"left", "right"}) {
    const json::value* v = about->if_contains(side);
    if (!v || !v->is_object()) continue;
    const json::object& o = v->get_object();
    std::string text = std::string(side) + " ";
    const json::value* f = o.if_contains("filter");
    // A side without a filter object is no error: both texts stay empty and the source is shown
    // alone.
    const json::object* filter = f ? f->if_object() : nullptr;
    const std::string title = filter ? TextOf(*filter, "title") : std::string();
    const std::string name = filter ? TextOf(*filter, "name") : std::string();
    if (!title.empty()) {
      text += "\"" + Printable(title) + "\" (" + Printable(TextOf(o, "source")) + ")";
    } else if (!name.empty()) {
      text += Printable(name) + " (" + Printable(TextOf(o, "source")) + ")";
    } else {
      text += Printable(TextOf(o, "source"));
    }
    parts.push_back(text);
  }
  if (const json::value* r = about->if_contains("roots");
      r && r->is_array() && !r->get_array().empty()) {
    std::string text = r->get_array().size() == 1 ? "root " : "roots ";
    bool first = true;
    for (const json::value& each : r->get_array()) {
      if (!each.is_string()) continue;
      text += (first ? "" : ", ") + Printable(each.get_string());
      // Cleared only after a name was added, so a skipped entry leaves no leading comma.
      first = false;
    }
    parts.push_back(text);
  }
  if (const json::value* s = about->if_contains("server"); s && s->is_object()) {
    const json::object& server = s->get_object();
    const json::value* port = server.if_contains("port");
    std::string text =
        "server " + Printable(TextOf(server, "scheme")) + "://" + Printable(TextOf(server, "host"));
    if (port && port->is_int64()) text += ":" + std::to_string(port->get_int64());
    parts.push_back(text);
  }
  if (const std::string started = TextOf(*about, "started"); !started.empty()) {
    parts.push_back("started " + Printable(started));
  }
  if (const std::string version = TextOf(*about, "version"); !version.empty()) {
    parts.push_back(Printable(version));
  }
  // The colon comes with the first part, so an object that holds just a command gives "advfilter
  // execute" without one.
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? ": " : ", ") + parts[i];
  return line;
}

}  // namespace advfilter_cli
