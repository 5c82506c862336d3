#include "cli/output/path_tree.h"

#include "platform/text/printable.h"

namespace advfilter_cli::demo {

using vak_text::AppendPrintable;

namespace {

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void AppendName(std::string& line, const VakPLMID& id) {
  if (id.IsNull()) {
    line += "(none)";
  } else if (!id.Name().empty()) {
    AppendPrintable(line, id.Name());
  } else {
    AppendPrintable(line, id.IsSimpleId() ? id.PhysicalId() : id.ToString(0).str());
  }
}

}  // namespace

void DrawPathTree(const VakPathsArray& paths, int indent, const OccurrenceTree::Limits& limits,
                  const std::function<void(std::string_view)>& write) {
  OccurrenceTree tree(limits);
  for (const VakListValVakPLMID& path : paths) tree.Add(path);
  const std::vector<OccurrenceTree::Node>& nodes = tree.Nodes();

  // Depth first, children in the order first met; a stack rather than recursion, since a path
  // may be as deep as the server makes it.
  std::vector<std::uint32_t> stack(tree.Roots().rbegin(), tree.Roots().rend());
  std::string line;
  while (!stack.empty()) {
    const OccurrenceTree::Node& node = nodes[stack.back()];
    stack.pop_back();
    const std::size_t blanks = static_cast<std::size_t>(indent) + 2 * std::size_t{node.depth};
    line.assign(blanks, ' ');
    AppendName(line, node.object);
    if (!node.instance.IsNull()) {
      line += " [";
      AppendName(line, node.instance);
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
      line.append(blanks + 2, ' ');
      line += "... " + Plural(node.continuingPaths, "path goes", "paths go") +
              " on below (--depth " + std::to_string(limits.depth) + ")\n";
    }
    write(line);
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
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
