/*
 * Merges paths into a tree by their shared beginnings and draws it depth first. PathTree descends
 * from an unnamed top node through Child, counts where each path ends, then lets Draw print each
 * root's subtree.
 */
#include "cli/demo/path_tree.h"

#include <memory>

namespace advfilter_cli::demo {

namespace {

struct Node {
  PathStep step;
  int endingPaths = 0;
  std::vector<std::unique_ptr<Node>> children;  // in order of first appearance

  Node& Child(const PathStep& s) {
    // Only the physical identifier decides a match, so the name and type of the first occurrence
    // are the ones drawn.
    for (auto& c : children) {
      if (c->step.physicalId == s.physicalId) return *c;
    }
    children.push_back(std::make_unique<Node>());
    children.back()->step = s;
    return *children.back();
  }
};

void Draw(const Node& node, int indent, std::string& out) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += (node.step.name.empty() ? node.step.physicalId : node.step.name);
  if (!node.step.type.empty()) out += " (" + node.step.type + ")";
  if (node.endingPaths == 1) out += " *";
  if (node.endingPaths > 1) out += " * (" + std::to_string(node.endingPaths) + " paths)";
  out += '\n';
  for (const auto& c : node.children) Draw(*c, indent + 2, out);
}

}  // namespace

std::string PathTree(const std::vector<Path>& paths, int indent) {
  Node top;
  for (const Path& path : paths) {
    // An empty path would otherwise count as ending at `top`, which is never drawn.
    if (path.empty()) continue;
    Node* node = &top;
    for (const PathStep& s : path) node = &node->Child(s);
    ++node->endingPaths;
  }
  std::string out;
  for (const auto& root : top.children) Draw(*root, indent, out);
  return out;
}

}  // namespace advfilter_cli::demo
