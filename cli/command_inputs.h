// The files a command reads (a specification, an options object, probe calls): bounded, read
// piece by piece, and JSON objects read from them.
#pragma once

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/global_options.h"
#include "platform/data/json.h"

namespace advfilter_cli {

// The most that an input file may hold: an endless one (/dev/zero) is refused rather than read
// until memory runs out.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

// A file ("-": standard input) read piece by piece, at most `limit` bytes in all. Throws
// UsageError with the system's reason when it cannot be read (a folder is named as such), and
// naming the limit once the file holds more.
class InputReader {
 public:
  InputReader(const std::string& path, std::size_t limit);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Up to `size` bytes into `buffer`; 0 at the end.
  std::size_t Read(char* buffer, std::size_t size);
  // "the standard input", or the file's path.
  const std::string& Name() const { return name_; }

 private:
  [[noreturn]] void TooLarge() const;

  std::string name_;
  std::size_t limit_;
  std::size_t read_ = 0;
  int fd_ = -1;
};

// Reads a whole file ("-": standard input) as InputReader does.
std::string ReadInput(const std::string& path, std::size_t limit = kMaxInputBytes);
// A JSON object read by the module's own reader (the depth and numbers it takes from a server);
// throws UsageError naming `what`, the reason and the offset, when the text is not one.
VakOmxJsonObject ReadJsonObject(const std::string& text, const std::string& what);

// The attributes that --attribute asks for (each given text a name or a comma list of them),
// in the order given, each once. Throws UsageError starting with `command` for a name that is
// not a plain name: a letter or '_', then letters, digits, '_', '.', ':' and '-', at most 128 in
// all.
std::vector<std::string> AskedAttributes(const std::string& command,
                                         const std::vector<std::string>& given);

// Adds --attribute NAME (repeatable, or a comma list) to `command`, its texts into `given`.
void AddAttributeOption(CLI::App& command, std::vector<std::string>& given);

// ReadJsonObject's object as Boost.JSON's.
boost::json::object ParseObject(const std::string& text, const std::string& what);

}  // namespace advfilter_cli
