/*
 * Reads whole-number option values and words the messages for arguments the command line does not
 * accept, on top of CLI11. UnexpectedArguments finds the command that was being read, then
 * compares the stray word with the option or command names that could have been meant. Those names
 * go through Nearest, which ranks them by edit distance and stays silent when none is close. The
 * help command uses the same suggestions for an unknown topic. Its action is only stored while the
 * command line is parsed, and does its work when the caller runs it.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace advfilter_cli {

namespace {

// d[i][j] holds the distance between the first i characters of a and the first j of b, so the last
// cell is the answer.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment: insertions, deletions, substitutions and swaps of neighbours.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap counts as one edit: "exceute" against "execute" reaches d[4][4] = d[2][2] + 1 = 1,
      // where two substitutions would cost 2. The bounds on i and j keep the unsigned indexes from
      // wrapping.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The filter that accepts everything makes CLI11 return the declared subcommands; without a filter
// it returns just those that were parsed.
std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

// The long and short names of the options of `app` and of the programs above it (the global
// options are taken after the command too).
std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (; app; app = app->get_parent()) {
    for (const CLI::Option* o : app->get_options()) {
      for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
      for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    }
  }
  return names;
}

// The command being read: the deepest one that the command line named.
CLI::App* Selected(CLI::App& app) {
  CLI::App* at = &app;
  while (true) {
    const std::vector<CLI::App*> chosen = at->get_subcommands();
    if (chosen.empty()) return at;
    at = chosen.front();
  }
}

// Built from the innermost command outwards; the walk stops at the program itself, so its name is
// left out and its own path is empty.
std::string CommandPath(const CLI::App* app) {
  std::string path;
  for (; app && app->get_parent(); app = app->get_parent()) {
    path = app->get_name() + (path.empty() ? "" : " " + path);
  }
  return path;
}

}  // namespace

// Takes leading blanks and one sign, then decimal digits to the end: " +5" passes, while "", "-",
// "5 " and "5x" throw. Both bounds are inclusive.
long long ParseWholeNumber(const std::string& option, const std::string& text, long long low,
                           long long high) {
  const std::string range = "(" + std::to_string(low) + " to " + std::to_string(high) + ")";
  const std::size_t first = text.find_first_not_of(" \t");
  bool digits = first != std::string::npos;
  for (std::size_t i = first == std::string::npos ? 0 : first; digits && i < text.size(); ++i) {
    const char c = text[i];
    const bool sign = i == first && (c == '-' || c == '+') && i + 1 < text.size();
    if (!sign && (c < '0' || c > '9')) digits = false;
  }
  if (!digits) {
    throw CLI::ValidationError(option + ": '" + text + "' is not a whole number " + range);
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good value.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || value < low || value > high) {
    throw CLI::ValidationError(option + ": " + text.substr(first) + " is out of range " + range);
  }
  return value;
}

// On equal distances the earlier name in `known` wins; an empty list gives no suggestion.
std::optional<std::string> Nearest(const std::string& given,
                                   const std::vector<std::string>& known) {
  std::optional<std::string> best;
  std::size_t bestDistance = 0;
  for (const std::string& name : known) {
    const std::size_t d = EditDistance(given, name);
    if (!best || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  // A suggestion only when at most about a third of the name differs.
  const std::size_t allowed =
      std::max<std::size_t>(1, std::min(given.size(), best ? best->size() : 0) / 3);
  // The shorter name sets the limit, with integer division: 7 characters allow 2 edits, and 5 or
  // fewer allow 1.
  if (!best || bestDistance > allowed) return std::nullopt;
  return best;
}

// `extras` must not be empty; the message is about its first element alone.
std::string UnexpectedArguments(CLI::App& app, const std::vector<std::string>& extras,
                                const std::vector<std::string>& argv) {
  CLI::App* command = Selected(app);
  const std::string& first = extras.front();
  // The command is named when the argument came after it.
  const auto given = std::find(argv.begin(), argv.end(), first);
  // With no command chosen this is argv.end(), which cannot come before `given`, so `where` stays
  // empty.
  const auto named =
      command == &app ? argv.end() : std::find(argv.begin(), argv.end(), command->get_name());
  const std::string where = named < given ? " for " + CommandPath(command) : "";
  if (first.size() > 1 && first[0] == '-') {
    // The value is cut off before comparing: "--fromat=json" is looked up as "--fromat", one swap
    // from "--format".
    const std::string name = first.substr(0, first.find('='));
    std::string text = "unknown option '" + name + "'" + where;
    // -v and -V are the version flag of many programs; here it is --version alone.
    if (name == "-v" || name == "-V") return text + "; did you mean '--version'?";
    if (const auto near = Nearest(name, OptionNames(command))) {
      text += "; did you mean '" + *near + "'?";
    }
    return text;
  }
  if (command == &app) {
    std::string text = "unknown command '" + first + "'";
    const std::vector<std::string> commands = CommandNames(app);
    if (const auto near = Nearest(first, commands)) return text + "; did you mean '" + *near + "'?";
    std::string list;
    for (const std::string& c : commands) list += (list.empty() ? "" : ", ") + c;
    return text + " (the commands: " + list + ")";
  }
  return "unexpected argument '" + first + "'" + where;
}

void AddHelpCommand(CLI::App& app, std::function<int()>& run) {
  auto* cmd = app.add_subcommand("help", "Show the help of the program or of COMMAND");
  // The option writes into this string after the function has returned, so the lambdas share its
  // ownership.
  auto topic = std::make_shared<std::string>();
  cmd->add_option("command", *topic, "The command")->type_name("COMMAND");
  cmd->footer(
      "It takes none of the global options (--url, --format, -o, --depth, --max-nodes).\n\n"
      "Example:\n  advfilter help execute\n");
  // `app` and `run` are captured by reference and must outlive the parsing and the stored action.
  cmd->callback([&app, &run, topic] {
    run = [&app, topic] {
      const CLI::App* about = &app;
      if (!topic->empty()) {
        about = nullptr;
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
          if (sub->get_name() == *topic) about = sub;
        }
        if (!about) {
          std::string text = "unknown command '" + *topic + "'";
          if (const auto near = Nearest(*topic, CommandNames(app))) {
            text += "; did you mean '" + *near + "'?";
          }
          std::cerr << "advfilter: " << text << "\n";
          return 2;
        }
      }
      // The program's own help, not that of the command "help" being run.
      std::cout << (about == &app ? app.get_formatter()->make_help(&app, app.get_name(),
                                                                   CLI::AppFormatMode::Normal)
                                  : about->help(app.get_name()));
      std::cout.flush();
      return 0;
    };
  });
}

}  // namespace advfilter_cli
