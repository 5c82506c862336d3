// Reads the examples out of the texts that show them: the fenced blocks of a Markdown page, and
// the commands of a shell block. Shared by the tests that build and run them.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace advfilter_test {

struct FencedBlock {
  std::string language;  // first word of the info string ("sh", "cpp", ...), maybe empty
  std::string info;      // the whole info string ("sh no-run")
  int line = 0;          // of the opening fence, from 1
  std::string text;      // the lines between the fences, each ending in '\n'
};

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The blocks fenced by lines that begin with three backquotes.
inline std::vector<FencedBlock> FencedBlocks(const std::string& markdown) {
  std::vector<FencedBlock> blocks;
  std::istringstream in(markdown);
  std::string line;
  int number = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (inside) {
        inside = false;
        continue;
      }
      inside = true;
      FencedBlock block;
      block.line = number;
      block.info = line.substr(3);
      block.language = block.info.substr(0, block.info.find(' '));
      blocks.push_back(block);
      continue;
    }
    if (inside) blocks.back().text += line + "\n";
  }
  return blocks;
}

struct ShellCommand {
  int line = 0;  // of its first line, from 1 within the block
  std::string text;
};

// The commands of a shell block: its lines without blank and comment lines, a line that ends in
// a backslash joined with the next.
inline std::vector<ShellCommand> ShellCommands(const std::string& block) {
  std::vector<ShellCommand> commands;
  std::istringstream in(block);
  std::string line;
  int number = 0;
  bool continued = false;
  while (std::getline(in, line)) {
    ++number;
    if (continued) {
      commands.back().text += "\n" + line;
    } else {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] == '#') continue;
      commands.push_back({number, line});
    }
    continued = !line.empty() && line.back() == '\\';
  }
  return commands;
}

// `command` without a trailing comment (a '#' after a blank, outside quotes) and trailing blanks.
inline std::string WithoutComment(const std::string& command) {
  char quote = 0;
  std::size_t end = command.size();
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && (i == 0 || command[i - 1] == ' ' || command[i - 1] == '\t')) {
      end = i;
      break;
    }
  }
  const std::size_t last = command.find_last_not_of(" \t", end == 0 ? 0 : end - 1);
  return last == std::string::npos || end == 0 ? "" : command.substr(0, last + 1);
}

}  // namespace advfilter_test
