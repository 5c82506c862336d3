#include "cli/output/failure_cause.h"

namespace advfilter_cli {

namespace json = boost::json;

namespace {

// Gives the path without query or fragment, and "/" when the URL has none: "h:80/a/b?x=1" gives
// "/a/b". The search starts after "://" so that the slashes of the scheme are not taken for the
// path.
std::string PathOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (start == std::string::npos) return "/";
  return url.substr(start, url.find_first_of("?#", start) - start);
}

// "host:port" of a URL, the port being the scheme's default when none is written.
std::string AuthorityOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  // The search for a port starts at the closing bracket, if there is one, because the colons
  // inside a bracketed IPv6 host are not a port separator.
  if (authority.find(':', authority.rfind(']') == std::string::npos ? 0 : authority.rfind(']')) ==
      std::string::npos) {
    authority += url.compare(0, 8, "https://") == 0 ? ":443" : ":80";
  }
  return authority;
}

// "POST .../getFilterForExpand": the method and the last part of the path.
std::string Request(const vakhost::HttpExchange& e) {
  const std::string path = PathOf(e.url);
  // Starting at the last but one character skips a trailing slash: "/a/b/" is searched from index
  // 3, finds the slash at 2 and yields "/b/". A lone "/" is searched from 0 and stays whole.
  const std::size_t slash = path.rfind('/', path.size() > 1 ? path.size() - 2 : 0);
  return e.method + " ..." + path.substr(slash == std::string::npos ? 0 : slash);
}

// Returns the first value whose name matches in full, as written in the URL with no
// percent-decoding. An absent parameter and an empty value both give "".
std::string QueryValue(const std::string& url, const std::string& name) {
  const std::size_t query = url.find('?');
  if (query == std::string::npos) return "";
  std::size_t at = query + 1;
  while (at < url.size()) {
    // The last parameter has no '&' after it; the minimum turns npos into the URL's length, and
    // the step past it then ends the loop.
    const std::size_t end = std::min(url.find('&', at), url.size());
    if (url.compare(at, name.size() + 1, name + "=") == 0) {
      // For "u?a=1&id=7" and the name "id", at is 6 and end is 10, so one character from index 9
      // is taken: "7".
      return url.substr(at + name.size() + 1, end - at - name.size() - 1);
    }
    at = end + 1;
  }
  return "";
}

// A query value as it was before it was percent-encoded.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// At most `limit` bytes of `text`, cut at a character boundary, with "..." when cut.
std::string Shortened(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

// The service's own words in an error answer: the "error" or "message" text of a JSON object.
std::optional<std::string> ServiceMessage(const std::string& body) {
  boost::system::error_code ec;
  const json::value v = json::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  for (const char* name : {"error", "message"}) {
    const json::value* m = v.get_object().if_contains(name);
    if (m && m->is_string()) return Shortened(std::string(m->get_string()), 200);
  }
  return std::nullopt;
}

// What an answer said: the service's words, else the first line of its body.
std::string ServerWords(const std::string& body) {
  if (std::optional<std::string> message = ServiceMessage(body)) return *message;
  return Shortened(body.substr(0, body.find_first_of("\r\n")), 200);
}

// The status counts only once the transfer completed, and any status outside 200 to 299, a
// redirect included, is a failure.
bool Failed(const vakhost::HttpExchange& e) {
  return !e.outcome.Completed() || e.status < 200 || e.status > 299;
}

// From how the transfer ended, never from the transport's own words, which only complete a
// line where nothing better can be said.
std::string TransportCause(const vakhost::HttpExchange& e) {
  const std::string where = " (" + Request(e) + ")";
  const std::string host = AuthorityOf(e.url);
  const VakHttpOutcome& o = e.outcome;
  const std::string detail = o.detail.empty() ? "" : ": " + o.detail;
  switch (o.end) {
    case VakHttpEnd::kRefused:
      return "connection refused by " + host + where;
    case VakHttpEnd::kNoConnection:
      return "could not connect to " + host + where + detail;
    case VakHttpEnd::kUnknownHost:
      return "unknown host in " + host + where;
    case VakHttpEnd::kTimedOut:
      return "no answer in time from " + host + where + " (--timeout-ms sets the time-out)";
    case VakHttpEnd::kTlsFailure:
      return "TLS with " + host + " failed" + where + detail +
             " (is the server plain HTTP? then its URL starts with http://)";
    case VakHttpEnd::kNoAnswer:
      return host + " closed the connection without answering" + where;
    case VakHttpEnd::kCutShort:
      return "the answer of " + host + " stopped before it was whole" + where + detail;
    case VakHttpEnd::kTooLarge:
      return "the answer to " + Request(e) + " is larger than the answer limit of " +
             VakHttpSizeText(o.limit) + " (" + std::to_string(o.limit) +
             " bytes): raise it with --max-answer SIZE or ADVFILTER_MAX_ANSWER";
    case VakHttpEnd::kInflatesTooMuch:
      return "the compressed answer to " + Request(e) + " inflates past its bound of " +
             VakHttpSizeText(o.limit) + detail;
    case VakHttpEnd::kUnaskedEncoding:
      return "the answer to " + Request(e) + " came compressed (Content-Encoding: " + o.encoding +
             "), which advfilter did not ask for; it was not used";
    case VakHttpEnd::kHeaderTooLarge:
      return "the answer to " + Request(e) + " has a header larger than the client takes (" +
             VakHttpSizeText(o.limit) + ")";
    case VakHttpEnd::kOutOfMemory:
      return "out of memory for the answer to " + Request(e);
    case VakHttpEnd::kBadUrl:
      return "the server URL cannot be read as a URL (" + e.method + " request)" + detail;
    case VakHttpEnd::kSchemeRefused:
      return "the URL " + e.url + " is not http:// or https://" + where;
    case VakHttpEnd::kNotHttp:
      return host + " answered with something that is not HTTP" + where +
             ": is the URL that of the PLM server?";
    case VakHttpEnd::kStopped:
      if (o.detail.empty()) return e.transportError + where;
      return "the answer to " + Request(e) + " was not read to its end" + detail;
    default:
      return e.transportError + where;
  }
}

// A non-2xx answer, told by what the server said. Only an answer that is not the service's own
// (no JSON error body) suggests that the URL leads to no service.
std::string StatusCause(const vakhost::HttpExchange& e) {
  const std::string path = PathOf(e.url);
  const std::string status = std::to_string(e.status);
  const std::optional<std::string> message = ServiceMessage(e.bodyStart);
  const bool filterService = path.find("convertFilterIdSpecToPublicSpec") != std::string::npos ||
                             path.find("getFilterFromId") != std::string::npos;
  // A 404 of the filter service's own (a JSON error body) is about the filter that was asked,
  // whatever its words: the line names that filter. The router's own 404 (a path it does not
  // serve, such as the "//resources/..." of a URL ending in '/') is not.
  const bool routerWords =
      message && (message->starts_with("no such service") || message->starts_with("no such route"));
  if (filterService && e.status == 404 && message && !routerWords &&
      path.find("//") == std::string::npos) {
    return "the filter " + PercentDecoded(QueryValue(e.url, "filterId")) +
           " is unknown to the server (" + Request(e) + " answered 404: " + *message + ")";
  }
  if (!message && e.status == 404) {
    const std::string words = ServerWords(e.bodyStart);
    return "the server has no service at " + e.method + " " + path + " (404" +
           (words.empty() ? ", no text" : ": " + words) + "): is the URL right? (" +
           AuthorityOf(e.url) + ")";
  }
  const std::string words = message ? *message : ServerWords(e.bodyStart);
  std::string text = "the server answered " + status;
  if (!words.empty()) text += ": " + words;
  // A 404 of the service's own: the full path says what was asked for.
  return text + " (" + (e.status == 404 ? e.method + " " + path : Request(e)) + ")";
}

// An answer that came whole but that the module could not use, with what it began with.
std::string UnusableCause(const vakhost::HttpExchange& e) {
  std::string text = "the answer to " + Request(e) + " (" + std::to_string(e.status) + ", " +
                     std::to_string(e.bytesReceived) + " bytes) is " + e.unusable;
  if (!e.bodyStart.empty()) {
    text += ": " + Shortened(e.bodyStart.substr(0, e.bodyStart.find_first_of("\r\n")), 200);
  }
  return text;
}

// A URL ending in '/' puts a second '/' before every service path.
std::string TrailingSlashNote(const std::optional<std::string>& url) {
  if (!url || url->empty() || url->back() != '/') return "";
  std::string path = PathOf(*url);
  if (path.empty() || path.back() != '/') path += '/';
  return "; note: the server URL ends in '/', so every request goes to " + path +
         "/resources/... and " + path + "/cvservlet/...";
}

std::string CauseFromExchanges(const std::vector<vakhost::HttpExchange>& exchanges,
                               const json::value& errors, int rc) {
  for (const vakhost::HttpExchange& e : exchanges) {
    // An attempt that the transport made again is told by the exchange that follows it.
    if (e.sentAgain) continue;
    if (!e.outcome.Completed()) return TransportCause(e);
    if (Failed(e)) return StatusCause(e);
    if (!e.unusable.empty()) return UnusableCause(e);
  }
  // Every request was answered and used: the module could not use what came, or sent nothing.
  std::string text = "the operation failed";
  if (rc == static_cast<int>(0x80070057u)) return text + ": an argument is invalid (0x80070057)";
  if (const json::array* list = errors.if_array(); list && !list->empty()) {
    const json::value* message = list->back().as_object().if_contains("message");
    if (message && message->is_string() && !message->get_string().empty()) {
      text += ": " + std::string(message->get_string());
    }
  }
  if (!exchanges.empty()) {
    const vakhost::HttpExchange& last = exchanges.back();
    text += " (the last request, " + Request(last) + ", was answered " +
            std::to_string(last.status) + "; \"exchanges\" in the result shows them all)";
  }
  return text;
}

}  // namespace

std::string LikelyCause(const std::vector<vakhost::HttpExchange>& exchanges,
                        const json::value& errors, const std::optional<std::string>& url,
                        bool needsServer, int rc) {
  if (needsServer && !url) return "no server URL: pass --url URL or set ADVFILTER_URL";
  if (needsServer && url->empty()) {
    return "the server URL is empty: pass --url URL or set ADVFILTER_URL";
  }
  return CauseFromExchanges(exchanges, errors, rc) + TrailingSlashNote(url);
}

// Keeps the order of the exchanges and does not merge repeats: two partial answers to the same
// request give two lines.
std::vector<std::string> PartialWarnings(const std::vector<vakhost::HttpExchange>& exchanges) {
  std::vector<std::string> lines;
  for (const vakhost::HttpExchange& e : exchanges) {
    if (e.partial.empty()) continue;
    lines.push_back("warning: the server's answer to " + Request(e) + " is partial (" + e.partial +
                    "): the result may lack objects and paths");
  }
  return lines;
}

}  // namespace advfilter_cli
