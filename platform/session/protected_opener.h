// The protected opener: opens objects in the user's session, completed as its completion
// parameters say and loaded as the loading rules say.
#pragma once

#include "platform/data/plmid_set.h"
#include "platform/session/completion_parameters.h"
#include "platform/session/component_data.h"
#include "platform/session/error_monitor.h"
#include "platform/session/loading_mode.h"
#include "platform/session/roots_bag.h"

class VakAdpProtectedOpener {
 public:
  // Keeps its own reference on `monitor` (which may be null) for its whole life, so the caller
  // may release its reference at once. The opener's failures are reported into it.
  VakAdpProtectedOpener(VakIAdpProtectedCompletionParameters_var parameters,
                        VakIAdpErrorMonitor* monitor);
  ~VakAdpProtectedOpener();
  VakAdpProtectedOpener(const VakAdpProtectedOpener&) = delete;
  VakAdpProtectedOpener& operator=(const VakAdpProtectedOpener&) = delete;

  // Adds the objects to those the next CompleteAndOpen opens. A negative status on failure,
  // and nothing added.
  int AddElements(const VakPLMIDSet& elements);
  // Opens the added objects in the session, so that they resolve there from now on, and appends
  // the opened roots to `roots`: the opened objects that no other opened object has below it in
  // the session's structure, in set order. `rules` null: the default loading mode. On failure a
  // negative status, and nothing is opened. The added objects are forgotten on success.
  int CompleteAndOpen(VakPLMComponentData& data, VakOmbLifeCycleRootsBag& roots,
                      VakOmbLoadingModeRuleSet* rules);

 private:
  void Report(const char* key);

  VakIAdpProtectedCompletionParameters_var parameters_;
  VakIAdpErrorMonitor* monitor_;
  VakPLMIDSet elements_;
};
