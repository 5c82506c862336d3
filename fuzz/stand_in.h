// The network of the module's fuzz targets, without a socket: the session's "Url" names a
// stand-in server whose resolution service knows every object asked of it, and whose other
// services give the answers that the target sets.
#pragma once

#include <string>
#include <vector>

#include "platform/host/test_seams.h"

namespace advfilter_fuzz {

// Sets the session's "Url" and the stand-in network (once per process), and answers every
// request other than a resolution with 200 and `answer` from now on.
void AnswerWith(std::string answer);
// The requests other than resolutions since the last AnswerWith.
const std::vector<vakhost::StandInRequest>& Asked();

}  // namespace advfilter_fuzz
