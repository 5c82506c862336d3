// The page's own files (page.html, page.css, page.js), built into the program by embed.cmake.
#pragma once

#include <cstddef>

namespace advfilter_cli::page::assets {

extern const char kTemplate[];
extern const std::size_t kTemplateSize;
extern const char kStyle[];
extern const std::size_t kStyleSize;
extern const char kScript[];
extern const std::size_t kScriptSize;

}  // namespace advfilter_cli::page::assets
