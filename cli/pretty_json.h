// JSON text indented for people to read.
#pragma once

#include <boost/json.hpp>
#include <string>

namespace advfilter_cli {

std::string PrettyJson(const boost::json::value& value);

}  // namespace advfilter_cli
