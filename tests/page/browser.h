// Headless Chromium for the tests of the page: what a person would see of a page, as the
// document stands once its script has run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {

// $ADVFILTER_CHROMIUM, else chromium (or chromium-browser) on the PATH.
inline std::optional<std::string> ChromiumPath() {
  if (const char* set = std::getenv("ADVFILTER_CHROMIUM"); set && *set) return std::string(set);
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

// Skips the test without Chromium, with the way to get it; in CI, which installs it through
// scripts/setup, its absence fails the test instead.
#define ADVFILTER_NEED_CHROMIUM()                                                               \
  do {                                                                                          \
    if (!::advfilter_test::ChromiumPath()) {                                                    \
      if (std::getenv("CI")) FAIL() << "chromium is missing: scripts/setup installs it";        \
      GTEST_SKIP() << "chromium is not installed (apt-get install chromium, or scripts/setup; " \
                      "ADVFILTER_CHROMIUM names another): the browser tests are skipped";       \
    }                                                                                           \
  } while (false)

// The document of `url` once its script has run (--dump-dom), in a window tall enough to
// show every row of a small tree.
inline std::string DumpDom(const std::string& url) {
  TempDir profile;
  std::vector<std::string> args{*ChromiumPath(),
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--user-data-dir=" + profile.Path(),
                                "--window-size=1280,4000",
                                "--virtual-time-budget=5000",
                                "--dump-dom",
                                url};
  // Chromium's sandbox refuses to run as root; the project's users are not root.
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  const ChildResult r = RunChild(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Text of the dumped document with its entities read back.
inline std::string Unescaped(std::string_view html) {
  std::string out;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '&') {
      bool replaced = false;
      for (const auto& [entity, c] : {std::pair<std::string_view, char>{"&lt;", '<'},
                                      {"&gt;", '>'},
                                      {"&amp;", '&'},
                                      {"&quot;", '"'},
                                      {"&#39;", '\''}}) {
        if (html.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size() - 1;
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out.push_back(html[i]);
  }
  return out;
}

// The text of markup, its tags left out and its entities read back.
inline std::string TextOf(std::string_view html) {
  std::string text;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      i = html.find('>', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    text.push_back(html[i]);
  }
  return Unescaped(text);
}

// The text of the first <span class="NAME"...> in `html` (holding no other span), or nothing.
inline std::optional<std::string> SpanText(std::string_view html, std::string_view name) {
  const std::string open = "<span class=\"" + std::string(name) + "\"";
  const std::size_t at = html.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = html.find('>', at) + 1;
  return TextOf(html.substr(start, html.find("</span>", start) - start));
}

// The rows of the document's tables, each as the text of its cells joined by " | ".
inline std::vector<std::string> TableRows(std::string_view dom) {
  std::vector<std::string> rows;
  for (std::size_t at = dom.find("<tr"); at != std::string_view::npos;
       at = dom.find("<tr", at + 1)) {
    const std::size_t end = dom.find("</tr>", at);
    const std::string_view row = dom.substr(at, end - at);
    std::string text;
    for (std::size_t c = row.find("<t", 3); c != std::string_view::npos;
         c = row.find("<t", c + 1)) {
      if (row.substr(c, 3) != "<th" && row.substr(c, 3) != "<td") continue;
      const std::size_t from = row.find('>', c) + 1;
      const std::size_t to = std::min(row.find("</th>", from), row.find("</td>", from));
      if (!text.empty()) text += " | ";
      text += TextOf(row.substr(from, to - from));
      c = to;
    }
    rows.push_back(text);
  }
  return rows;
}
inline bool HasRow(std::string_view dom, std::string_view row) {
  for (const std::string& r : TableRows(dom)) {
    if (r == row) return true;
  }
  return false;
}

// A row of the tree as the dumped document shows it.
struct ShownRow {
  std::string classes;  // beside "row"
  std::string tag;      // the row's opening tag, with its attributes
  std::string name, instance, type, mark, count, was;
};

// The rows of the tree that are shown (the virtual list keeps hidden ones in its pool).
inline std::vector<ShownRow> ShownRows(const std::string& dom) {
  std::vector<ShownRow> rows;
  for (std::size_t at = dom.find("<div class=\"row"); at != std::string::npos;
       at = dom.find("<div class=\"row", at + 1)) {
    const std::size_t tagEnd = dom.find('>', at);
    const std::size_t end = dom.find("</div>", tagEnd);
    ShownRow row;
    row.tag = dom.substr(at, tagEnd + 1 - at);
    if (row.tag.find(" hidden") != std::string::npos) continue;
    const std::size_t classStart = at + std::string_view("<div class=\"row").size();
    row.classes = dom.substr(classStart, dom.find('"', classStart) - classStart);
    const std::string_view body(dom.data() + tagEnd + 1, end - tagEnd - 1);
    row.name = SpanText(body, "name").value_or("");
    row.instance = SpanText(body, "instance").value_or("");
    row.type = SpanText(body, "type").value_or("");
    row.mark = SpanText(body, "mark").value_or("");
    row.count = SpanText(body, "count").value_or("");
    row.was = SpanText(body, "was").value_or("");
    rows.push_back(row);
  }
  return rows;
}

inline std::string FileUrl(const std::string& path, const std::string& fragment = "") {
  return "file://" + path + (fragment.empty() ? "" : "#" + fragment);
}

}  // namespace advfilter_test
