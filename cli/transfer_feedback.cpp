/*
 * Registers two callbacks with the HTTP transport for the lifetime of one object. While a transfer
 * runs, the first redraws the progress line; when it ends, the second counts it and keeps what
 * later questions need: a refused request body, relations, the filter list and specifications. One
 * mutex guards that kept state, and the getters return copies taken under it. Parsing and drawing
 * happen outside the lock.
 */
#include "cli/transfer_feedback.h"

#include <boost/json.hpp>

#include <cstdio>
#include <iterator>

#include "cli/session/answer_structure.h"

namespace advfilter_cli {

namespace {

// The line shows only for a transfer that has taken this long, so that quick commands draw none.
constexpr long long kShowAfterMs = 250;

// One decimal is kept: 2340 ms becomes "2.3 s".
std::string Seconds(long long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

}  // namespace

std::string UrlPath(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (start == std::string_view::npos) return "/";
  return std::string(url.substr(start, url.find('?', start) - start));
}

namespace {

// A missing member and one that is not a string both give the empty text, so callers need only one
// test.
std::string MemberText(const boost::json::object& o, const char* key) {
  const boost::json::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The filter that a specification answer names: {"filter": {"id", "name", "title"}}.
NamedFilter SpecificationNaming(std::string_view answer) {
  // With an error code, parse reports malformed text instead of throwing; such an answer then
  // yields an empty filter.
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(answer, ec);
  const boost::json::object* spec = ec ? nullptr : v.if_object();
  const boost::json::value* filter = spec ? spec->if_contains("filter") : nullptr;
  if (!filter || !filter->is_object()) return {};
  const boost::json::object& f = filter->get_object();
  NamedFilter named{MemberText(f, "id"), MemberText(f, "name"), MemberText(f, "title"), false};
  named.titled = !named.title.empty();
  return named;
}

}  // namespace

std::vector<NamedFilter> TransferFeedback::ListedFilters(const std::string& root) const {
  std::string answer;
  {
    // Only the copy is made under the lock, so a long list being parsed does not hold up Done.
    std::lock_guard lock(mutex_);
    answer = listAnswer_;
  }
  // Read as the module reads it (the "success" array, the member of the root, each "filterId"),
  // with the name and title beside each identifier.
  std::vector<NamedFilter> filters;
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(answer, ec);
  const boost::json::object* top = ec ? nullptr : v.if_object();
  const boost::json::value* success = top ? top->if_contains("success") : nullptr;
  // Before any list has arrived the text is empty, which fails to parse and ends here with an
  // empty result.
  if (!success || !success->is_array()) return filters;
  for (const boost::json::value& result : success->get_array()) {
    const boost::json::object* r = result.if_object();
    const boost::json::value* ofRoot = r ? r->if_contains(root) : nullptr;
    if (!ofRoot || !ofRoot->is_array()) continue;
    for (const boost::json::value& each : ofRoot->get_array()) {
      const boost::json::object* f = each.if_object();
      if (!f) continue;
      NamedFilter named{MemberText(*f, "filterId"), MemberText(*f, "filterName"),
                        MemberText(*f, "filterTitle"), false};
      // An entry without an identifier could not be referred to, so it is dropped.
      if (named.id.empty()) continue;
      // GetFilterInfos' title: "filterTitle", or "filterName" when that is empty.
      if (named.title.empty() && f->contains("filterName")) named.title = named.name;
      named.titled = !named.title.empty();
      filters.push_back(std::move(named));
    }
  }
  return filters;
}

NamedFilter TransferFeedback::SpecifiedFilter() const {
  std::lock_guard lock(mutex_);
  return specified_;
}

NamedFilter TransferFeedback::SpecifiedFilter(const std::string& id) const {
  std::lock_guard lock(mutex_);
  // Searched from the newest, because the same identifier may have been answered more than once;
  // the latest answer wins.
  for (auto it = specifications_.rbegin(); it != specifications_.rend(); ++it) {
    if (it->id == id) return *it;
  }
  return {};
}

TransferFeedback::TransferFeedback(ProgressLine& line, FeedbackOptions options)
    : line_(line), options_(options) {
  vakhost::TransferObserver observer;
  // Progress serves only the drawn line, so it is left unset when there is none. Done is always
  // set, since it also collects data.
  if (line_.Enabled()) observer.progress = [this](const auto& p) { Progress(p); };
  observer.done = [this](const auto& d) { Done(d); };
  // The structure is learnt, and the relations kept, from the expand answer, which the module
  // reads as it arrives: the transport holds a copy of it only when one of them is wanted.
  observer.answersOfSinks = options_.learnStructure || options_.keepRelations;
  vakhost::SetTransferObserver(std::move(observer));
}

// The callbacks hold this object's address, so they are withdrawn before its members go.
TransferFeedback::~TransferFeedback() { vakhost::SetTransferObserver({}); }

std::vector<AnswerRelation> TransferFeedback::Relations() const {
  std::lock_guard lock(mutex_);
  return relations_;
}

// A later successful transfer does not clear this; only another status of 400 or more replaces it.
std::string TransferFeedback::RefusedRequest() const {
  std::lock_guard lock(mutex_);
  return refusedRequest_;
}

void TransferFeedback::Progress(const vakhost::TransferProgress& p) {
  if (p.ms < kShowAfterMs) return;
  int number = 0;
  {
    std::lock_guard lock(mutex_);
    // The running transfer is not counted yet: after two have ended it shows as exchange 3, the
    // number Done then gives it.
    number = finished_ + 1;
  }
  const std::string text = "advfilter: exchange " + std::to_string(number) + ", " +
                           std::string(p.method) + " " + UrlPath(p.url);
  // The figures that change stay whole on a narrow terminal; the request is cut first.
  std::string figures = ": ";
  if (p.bytesReceived == 0) {
    figures += "waiting for the answer";
  } else {
    figures += ByteCount(p.bytesReceived);
    if (p.bytesExpected > 0) figures += " of " + ByteCount(p.bytesExpected);
    figures += " received";
  }
  line_.Show(text, figures + ", " + Seconds(p.ms));
}

void TransferFeedback::Done(const vakhost::TransferDone& d) {
  int number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++finished_;
    if (d.status >= 400) refusedRequest_.assign(d.requestBody);
  }
  const bool answered = d.completed && d.status >= 200 && d.status <= 299;
  // The query is cut off first, so this text inside a parameter does not count as an expand
  // request.
  const bool expand = UrlPath(d.url).find("/progressiveexpand/") != std::string::npos;
  // The size of the answer, also when the module read it as it arrived.
  const std::string received = ByteCount(d.bodyBytes) + " received";
  if (options_.learnStructure && answered && expand) {
    if (options_.keepLineBetweenTransfers) {
      line_.Replace("advfilter: exchange " + std::to_string(number) + ": " + received +
                    "; reading the structure");
    }
    LearnStructureFromAnswer(d.answer);
  }
  if (options_.keepRelations && answered && expand) {
    std::vector<AnswerRelation> relations = RelationsOfAnswer(d.answer);
    std::lock_guard lock(mutex_);
    // Relations accumulate over all expand answers, in the order in which the answers are handled.
    relations_.insert(relations_.end(), std::make_move_iterator(relations.begin()),
                      std::make_move_iterator(relations.end()));
  }
  if (answered && d.url.find("/retrieveFiltersForRoots") != std::string_view::npos) {
    std::lock_guard lock(mutex_);
    listAnswer_.assign(d.answer);
  }
  if (answered && d.url.find("/convertFilterIdSpecToPublicSpec") != std::string_view::npos) {
    NamedFilter named = SpecificationNaming(d.answer);
    // Known by the identifier that was asked (the query's filterId).
    const std::size_t at = d.url.find("filterId=");
    std::string asked;
    if (at != std::string_view::npos) {
      // The 9 is the length of "filterId="; the value runs to the next '&' or the end of the URL.
      const std::string_view value = d.url.substr(at + 9, d.url.find('&', at) - at - 9);
      const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Percent-decoding: "%2D" gives 2 * 16 + 13 = 45, the character '-'. A '%' without two hex
        // digits after it is kept as it stands.
        if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 &&
            hex(value[i + 2]) >= 0) {
          asked.push_back(static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2])));
          i += 2;
        } else {
          asked.push_back(value[i]);
        }
      }
    }
    std::lock_guard lock(mutex_);
    // Stored before the identifier is overwritten below, so this copy keeps the one the answer
    // itself gave.
    specified_ = named;
    if (!asked.empty()) {
      named.id = asked;
      specifications_.push_back(std::move(named));
    }
  }
  // When the line is kept and the transfer failed, neither branch runs and the last text stays.
  if (!options_.keepLineBetweenTransfers) {
    line_.Clear();
  } else if (answered) {
    line_.Replace("advfilter: exchange " + std::to_string(number) + ": " + received +
                  "; working on it");
  }
}

}  // namespace advfilter_cli
