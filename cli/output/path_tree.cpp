#include "cli/output/path_tree.h"

#include "cli/output/wording.h"
#include "platform/text/printable.h"

namespace advfilter_cli::demo {

using vak_text::AppendPrintable;

namespace {

void AppendName(std::string& line, const VakPLMID& id) {
  if (id.IsNull()) {
    line += "(none)";
  } else if (!id.Name().empty()) {
    AppendPrintable(line, id.Name());
  } else {
    AppendPrintable(line, id.IsSimpleId() ? id.PhysicalId() : id.ToString(0).str());
  }
}

// Levels drawn by indentation alone: 2 + 2 x 30 columns still leave a terminal's line for the
// names. A deeper line is indented as far as this level and starts with its level number, so
// that a line grows with its own texts, not with the depth of the path.
constexpr std::size_t kIndentedLevels = 30;

// The start of a line at `depth`.
void Indent(std::string& line, int indent, std::size_t depth) {
  const std::size_t levels = depth < kIndentedLevels ? depth : kIndentedLevels;
  line.assign(static_cast<std::size_t>(indent) + 2 * levels, ' ');
  if (depth > kIndentedLevels) line += "(level " + std::to_string(depth) + ") ";
}

}  // namespace

void AppendAttributes(std::string& line, const VakPLMID& id) {
  const VakPLMIDAttributes* attributes = id.Attributes();
  if (!attributes || attributes->Empty()) return;
  const char* between = " {";
  attributes->ForEach([&](std::string_view name, std::string_view value) {
    line += between;
    between = ", ";
    AppendPrintable(line, name);
    line += ": ";
    AppendPrintable(line, value);
  });
  line += '}';
}

void DrawPathTree(const VakPathsArray& paths, int indent, const OccurrenceTree::Limits& limits,
                  const std::function<void(std::string_view)>& write) {
  const OccurrenceTree tree(paths, limits);
  // Depth first, children in the order first met.
  std::string line;
  tree.Walk([&](const OccurrenceTree::Occurrence& node) {
    Indent(line, indent, node.depth);
    AppendName(line, node.object);
    AppendAttributes(line, node.object);
    if (!node.instance.IsNull()) {
      line += " [";
      AppendName(line, node.instance);
      AppendAttributes(line, node.instance);
      line += ']';
    }
    if (!node.object.Type().empty()) {
      line += " (";
      AppendPrintable(line, node.object.Type());
      line += ')';
    }
    if (node.endingPaths == 1) line += " *";
    if (node.endingPaths > 1) line += " * (" + std::to_string(node.endingPaths) + " paths)";
    line += '\n';
    if (node.continuingPaths > 0) {
      std::string more;
      Indent(more, indent, std::size_t{node.depth} + 1);
      line += more;
      line += "... " + Plural(node.continuingPaths, "path goes", "paths go") +
              " on below (--depth " + std::to_string(limits.depth) + ")\n";
    }
    write(line);
  });
  if (tree.PathsCutByMaxNodes() > 0) {
    line.assign(static_cast<std::size_t>(indent), ' ');
    line += "... " + Plural(tree.PathsCutByMaxNodes(), "path", "paths") +
            " not drawn in full (--max-nodes " + std::to_string(limits.maxNodes) + ")\n";
    write(line);
  }
}

std::string PathTree(const VakPathsArray& paths, int indent, const OccurrenceTree::Limits& limits) {
  std::string out;
  DrawPathTree(paths, indent, limits, [&out](std::string_view text) { out.append(text); });
  return out;
}

}  // namespace advfilter_cli::demo
