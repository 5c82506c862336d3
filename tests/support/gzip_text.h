// A text gzip-encoded in one go, for tests that serve compressed answers.
#pragma once

#include <string>

namespace advfilter_test {

// `text` as one gzip stream at zlib's best level.
std::string GzipText(const std::string& text);

}  // namespace advfilter_test
