// Texts made valid UTF-8, for answers that must be JSON whatever the database holds.
#pragma once

#include <string>
#include <string_view>

namespace refserver {

bool IsValidUtf8(std::string_view text);
// The text with every byte that does not belong to a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points past U+10FFFF included) replaced by U+FFFD, one per maximal
// ill-formed part as Unicode recommends.
std::string ValidUtf8(std::string_view text);

}  // namespace refserver
