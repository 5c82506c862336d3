// Reading the command line for people: whole numbers checked as people write them, the nearest
// known name for a mistyped command or option, and `help [COMMAND]`.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace advfilter_cli {

// Adds `name` (with `help`) taking a whole number from `low` to `high` into `target`. A text that
// is not one reads "--timeout-ms: 'abc' is not a whole number", one out of range
// "--objects: 0 is out of range (1 to 1000000000)".
template <class Integer>
CLI::Option* AddWholeNumber(CLI::App& command, const std::string& name, Integer& target,
                            long long low, long long high, const std::string& help);

// The nearest of `known` to `given` (an edit distance small for its length), if any.
std::optional<std::string> Nearest(const std::string& given, const std::vector<std::string>& known);

// The line for arguments that the parser did not take: an unknown command or option named with
// the nearest known one ("unknown command 'exeucte'; did you mean 'execute'?"). `app` has parsed
// (and thrown CLI::ExtrasError); `extras` are the arguments it did not take, in order; `argv`
// the command line as given (without the program's name).
std::string UnexpectedArguments(CLI::App& app, const std::vector<std::string>& extras,
                                const std::vector<std::string>& argv);

// Adds `help [COMMAND]`, which prints what `advfilter [COMMAND] --help` prints. Its runner sets
// `run`.
void AddHelpCommand(CLI::App& app, std::function<int()>& run);

// ---- implementation of the template

// Reads a whole number of the range or throws CLI::ValidationError with a message for people.
long long ParseWholeNumber(const std::string& option, const std::string& text, long long low,
                           long long high);

template <class Integer>
CLI::Option* AddWholeNumber(CLI::App& command, const std::string& name, Integer& target,
                            long long low, long long high, const std::string& help) {
  std::string option = name.substr(name.rfind(',') == std::string::npos ? 0 : name.rfind(',') + 1);
  return command
      .add_option_function<std::string>(
          name,
          [&target, option, low, high](const std::string& text) {
            target = static_cast<Integer>(ParseWholeNumber(option, text, low, high));
          },
          help)
      ->type_name("N");
}

}  // namespace advfilter_cli
