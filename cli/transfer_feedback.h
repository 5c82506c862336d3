// What the host does while the module's HTTP transfers run: the progress line (the exchange under
// way and the bytes received), the session structure learnt from the expand answers, and the
// request of the last refused exchange, so that the server's words about it can be mapped back to
// the command line.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cli/session/answer_structure.h"
#include "cli/terminal/progress_line.h"
#include "platform/host/host.h"

namespace advfilter_cli {

struct FeedbackOptions {
  // Teach the session the structure of what the operation loads.
  bool learnStructure = false;
  // Keep the line after a transfer ("working on it") until the next one or the end of the
  // work; otherwise it goes when the transfer ends.
  bool keepLineBetweenTransfers = true;
  // Keep the relation items of the expand answers, for a format that draws them.
  bool keepRelations = false;
};

// A filter as the server's answers name it: the list of a root's filters (retrieveFiltersForRoots,
// with "filterName" and "filterTitle") or a filter's specification
// (convertFilterIdSpecToPublicSpec, with "filter": {"name", "title"}).
struct NamedFilter {
  std::string id;
  std::string name;
  std::string title;    // the title as GetFilterInfos gives it: "filterTitle", else the name
  bool titled = false;  // the answer gave the title (otherwise only GetFilterInfos tells it)
};

// Observes every transfer while it lives (vakhost::SetTransferObserver); one at a time.
class TransferFeedback {
 public:
  TransferFeedback(ProgressLine& line, FeedbackOptions options);
  ~TransferFeedback();
  TransferFeedback(const TransferFeedback&) = delete;
  TransferFeedback& operator=(const TransferFeedback&) = delete;

  // The body posted by the last transfer that the server answered with an error status.
  std::string RefusedRequest() const;
  // The relation items of the expand answers, with keepRelations.
  std::vector<AnswerRelation> Relations() const;
  // The filters of the last answer of retrieveFiltersForRoots for `root`, in its order.
  std::vector<NamedFilter> ListedFilters(const std::string& root) const;
  // The filter of the last specification answered (empty members when none came), or of the
  // specification answered for `id`.
  NamedFilter SpecifiedFilter() const;
  NamedFilter SpecifiedFilter(const std::string& id) const;

 private:
  void Progress(const vakhost::TransferProgress& p);
  void Done(const vakhost::TransferDone& d);

  ProgressLine& line_;
  FeedbackOptions options_;
  mutable std::mutex mutex_;
  int finished_ = 0;  // transfers ended so far
  std::string refusedRequest_;
  std::vector<AnswerRelation> relations_;
  std::string listAnswer_;  // the last answer of retrieveFiltersForRoots, read when asked
  NamedFilter specified_;
  std::vector<NamedFilter> specifications_;  // each answered, by the identifier asked
};

// The path of a URL with its query, for a short line ("/cvservlet/progressiveexpand/v2").
std::string UrlPath(std::string_view url);

}  // namespace advfilter_cli
