// Identifiers as the command line writes them and as the documents hold them.
#pragma once

#include <boost/json.hpp>
#include <string>

#include "platform/data/collections.h"
#include "platform/data/plmid.h"

namespace advfilter_cli {

// "" is the null identifier, a text holding '/' a composite one, any other text a simple one.
VakPLMID ParseIdentifier(const std::string& text);

// An identifier as a document holds it: null, or its physical identifier, type and name.
boost::json::value IdentifierJson(const VakPLMID& id);
boost::json::array IdentifiersJson(const VakListValVakPLMID& ids);

}  // namespace advfilter_cli
