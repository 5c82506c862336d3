/*
 * Answers HTTP requests in memory: a resolution is computed from the request's own body, any other
 * request is recorded and gets the text last set. AnswerWith must run first, as it installs the
 * handler.
 */
#include "fuzz/stand_in.h"

#include <boost/json.hpp>
#include <mutex>

namespace advfilter_fuzz {

namespace {

namespace json = boost::json;

std::string g_answer;
std::vector<vakhost::StandInRequest> g_asked;

// The resolution service: every physical identifier asked is an object of that name.
std::string Resolve(const std::string& body) {
  json::array objects;
  boost::system::error_code ec;
  const json::value request = json::parse(body, ec);
  // A body that is not a JSON object with a "physicalids" array gives an empty "objects" list, not
  // an error; from ["A", 1] only "A" comes back.
  const json::object* o = ec ? nullptr : request.if_object();
  const json::value* ids = o ? o->if_contains("physicalids") : nullptr;
  if (ids && ids->is_array()) {
    for (const json::value& id : ids->get_array()) {
      if (!id.is_string()) continue;
      objects.push_back(json::object{{"physicalid", id}, {"type", "VPMReference"}, {"name", id}});
    }
  }
  return json::serialize(json::object{{"objects", std::move(objects)}});
}

}  // namespace

void AnswerWith(std::string answer) {
  static std::once_flag once;
  std::call_once(once, [] {
    vakhost::SetSessionArgument("Url", "http://stand-in.invalid");
    vakhost::SetHttpStandIn(
        [](const vakhost::StandInRequest& exchange, vakhost::StandInReply& reply) {
          if (exchange.url.ends_with("/resources/platform/objects/resolve")) {
            reply.body = Resolve(exchange.body);
            return 0;
          }
          g_asked.push_back(exchange);
          reply.body = g_answer;
          return 0;
        });
  });
  // The handler reads this global at each request, so later calls change the answer without
  // installing it again.
  g_answer = std::move(answer);
  g_asked.clear();
}

const std::vector<vakhost::StandInRequest>& Asked() { return g_asked; }

}  // namespace advfilter_fuzz
