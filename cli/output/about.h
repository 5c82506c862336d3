// What a result is: the command that made it, the filter, the roots by name, the server, the start
// time and the tool's version. Every document carries it as "about"; the tree's first line and
// the page's title and header say the same.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace advfilter_cli {

struct About {
  std::string command;  // "execute", "filters", ...
  // The filter, where known: its identifier, and its name and title when a lookup or the
  // server's specification gave them.
  std::string filterId;
  std::string filterName;
  std::string filterTitle;
  std::vector<std::string> roots;  // by name, or by identifier when the name is unknown
  std::optional<std::string> url;  // the session argument "Url"
  std::string started;             // UTC, ISO 8601 to the second
  std::string version;             // "advfilter 1.2.3"
};

// The time now, as About::started holds it: "2027-01-05T05:40:12Z".
std::string StartTime();

// The server of a URL: {"scheme", "host", "port"} (the scheme's port when none is written);
// never the user name nor the password. Null for no URL or one that names no host.
boost::json::value ServerOf(const std::optional<std::string>& url);

// {"command", "filter": {"physicalid", "name", "title"}, "roots": [NAME...], "server",
// "started", "version"}; "filter" only when there is one, its name and title when known.
boost::json::object AboutJson(const About& about);

// The one line for people of an "about" object (a comparison's also names its "left" and
// "right": {"source", "filter"}): `advfilter execute: filter "All parts"
// (ALL-PARTS, 1DAF...), root E-Bike, server http://127.0.0.1:8080, started 2027-...Z,
// advfilter 1.2.3`. Texts shown printable. Empty for a value that is not such an object.
std::string AboutLine(const boost::json::value& about);

}  // namespace advfilter_cli
