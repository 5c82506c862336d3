// What the host tells on standard error about an operation, from its exchanges and errors: the
// one line naming the likely cause of a failure, and a warning for each partial answer.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace advfilter_cli {

// The likely cause of a failed operation, as one line without a line end. `url` is the session
// argument "Url" the operation had (none when absent); `needsServer` tells whether the operation
// asks the server at all; `rc` is its result code.
std::string LikelyCause(const std::vector<vakhost::HttpExchange>& exchanges,
                        const boost::json::value& errors, const std::optional<std::string>& url,
                        bool needsServer, int rc);

// One line for each answer that carried the server's partial mark.
std::vector<std::string> PartialWarnings(const std::vector<vakhost::HttpExchange>& exchanges);

}  // namespace advfilter_cli
