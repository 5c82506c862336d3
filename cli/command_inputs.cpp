/*
 * Turns what the user names on the command line, a file, standard input or a list of names, into
 * checked values for the commands. InputReader owns the descriptor and a running byte count.
 * ReadInput drains it into one string, which callers hand to ReadJsonObject together with the
 * label to use in its errors. The attribute functions stand apart: one registers the option, the
 * other splits and checks the texts it collected. Failures leave as UsageError, so callers test no
 * return code.
 */
#include "cli/command_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/text/printable.h"
#include "platform/transport/http_outcome.h"

namespace advfilter_cli {

namespace {

std::string ReadError() { return std::strerror(errno); }

// The ranges are spelled out, so the locale plays no part and bytes outside ASCII are refused.
bool IsPlainName(std::string_view name) {
  constexpr std::size_t kLongest = 128;
  if (name.empty() || name.size() > kLongest) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0]) && name[0] != '_') return false;
  for (const char c : name) {
    const bool plain =
        letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

InputReader::InputReader(const std::string& path, std::size_t limit)
    : name_(path == "-" ? "the standard input" : path), limit_(limit) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    return;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw UsageError{"cannot read " + path + ": " + ReadError(), true};
  // Opening a folder read-only succeeds, so it has to be recognised here to get its own message.
  // Both throws below close the descriptor by hand, because the destructor does not run for an
  // object whose constructor threw.
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    throw UsageError{"cannot read " + path + ": it is a folder, not a file", true};
  }
  // A regular file says its size: one too large is refused before a byte is read.
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit_) {
    ::close(fd_);
    TooLarge();
  }
}

InputReader::~InputReader() {
  if (fd_ != STDIN_FILENO) ::close(fd_);
}

void InputReader::TooLarge() const {
  throw UsageError{"cannot read " + name_ + ": it holds more than " + VakHttpSizeText(limit_) +
                       ", the most an input may hold",
                   true};
}

std::size_t InputReader::Read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw UsageError{"cannot read " + name_ + ": " + ReadError(), true};
    read_ += static_cast<std::size_t>(n);
    // Pipes and files that grow have no size to check beforehand, so the count is tested after
    // each piece. Exactly limit_ bytes pass; one more throws.
    if (read_ > limit_) TooLarge();
    return static_cast<std::size_t>(n);
  }
}

std::string ReadInput(const std::string& path, std::size_t limit) {
  InputReader input(path, limit);
  std::string text;
  char buffer[65536];
  while (const std::size_t n = input.Read(buffer, sizeof buffer)) text.append(buffer, n);
  return text;
}

VakOmxJsonObject ReadJsonObject(const std::string& text, const std::string& what) {
  VakOmxJsonObject object;
  std::string why;
  if (object.LoadFromString(VakOmxUTF8String(std::string_view(text)), why) < 0) {
    // This reason already says everything, so it is worded without repeating itself.
    if (why == "not a JSON object") throw UsageError{what + " is not a JSON object"};
    throw UsageError{what + " is not JSON: " + why};
  }
  return object;
}

boost::json::object ParseObject(const std::string& text, const std::string& what) {
  return ReadJsonObject(text, what).Native();
}

std::vector<std::string> AskedAttributes(const std::string& command,
                                         const std::vector<std::string>& given) {
  std::vector<std::string> names;
  for (const std::string& text : given) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      const std::string name =
          text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // An empty piece fails here too, so "a,,b" and "a," are refused. For "a,b" the comma at 1
      // gives "a", then start becomes 2 and the rest, "b", ends the loop.
      if (!IsPlainName(name)) {
        throw UsageError{command + ": --attribute '" + vak_text::Printable(name) +
                         "' is not a plain name (a letter or '_', then letters, digits, '_', "
                         "'.', ':' or '-')"};
      }
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return names;
}

// Each --attribute takes a single text, so the words after it are left for other arguments.
void AddAttributeOption(CLI::App& command, std::vector<std::string>& given) {
  command
      .add_option("--attribute", given,
                  "Ask for the attribute NAME of each object too (repeatable, or NAME,NAME)")
      ->allow_extra_args(false)
      ->type_name("NAME");
}

}  // namespace advfilter_cli
