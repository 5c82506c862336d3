// Answers in gzip at zlib's fastest level, for large answers sent piece by piece.
#pragma once

#include <memory>
#include <string_view>

#include "server/answers.h"

namespace refserver {

// What `inner` writes, gzip-encoded. Several pieces of its text are compressed at once, each on
// a thread of its own with the end of the piece before it as its dictionary (so that they
// compress as one stream nearly does), and their deflate blocks are joined into one gzip
// stream: one piece of the answer holds what `inner` wrote in several.
std::unique_ptr<AnswerWriter> GzipAnswer(std::unique_ptr<AnswerWriter> inner);

// True when an Accept-Encoding value admits gzip (a q of 0 refuses it).
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace refserver
