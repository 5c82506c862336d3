/*
 * Gathers identifiers over one or more AddElements calls and opens them together in
 * CompleteAndOpen, which registers them as session objects, appends their roots to the caller's
 * bag and records what was done. The record sits in one process-wide slot with its own mutex,
 * shared by all openers, so it describes the latest opening whichever opener made it.
 */
#include "platform/session/protected_opener.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/data/faults.h"
#include "platform/data/result.h"
#include "platform/session/session_seams.h"
#include "platform/session/session_state.h"

namespace {

constexpr char kCatalog[] = "VakAdpProtectedOpener";

struct LastOpeningState {
  std::mutex mutex;
  std::optional<vakhost::OpeningRecord> record;
};

LastOpeningState& Last() {
  static LastOpeningState state;
  return state;
}

}  // namespace

namespace vak_detail {

void RecordOpening(vakhost::OpeningRecord record) {
  auto& last = Last();
  std::lock_guard lock(last.mutex);
  last.record = std::move(record);
}

}  // namespace vak_detail

namespace vakhost {

bool LastOpening(OpeningRecord& record) {
  auto& last = Last();
  std::lock_guard lock(last.mutex);
  // The caller's record is left untouched when there is nothing to report.
  if (!last.record) return false;
  record = *last.record;
  return true;
}

void ClearLastOpening() {
  auto& last = Last();
  std::lock_guard lock(last.mutex);
  last.record.reset();
}

}  // namespace vakhost

VakAdpProtectedOpener::VakAdpProtectedOpener(VakIAdpProtectedCompletionParameters_var parameters,
                                             VakIAdpErrorMonitor* monitor)
    : parameters_(std::move(parameters)), monitor_(monitor) {
  // Balanced by the Release in the destructor; copying is deleted, so the reference is given back
  // once.
  if (monitor_) monitor_->AddRef();
}

VakAdpProtectedOpener::~VakAdpProtectedOpener() {
  if (monitor_) monitor_->Release();
}

// Without a monitor, a failure shows only in the returned status.
void VakAdpProtectedOpener::Report(const char* key) {
  if (monitor_) monitor_->AddError(key, kCatalog, VakUnicodeString(), 2, nullptr);
}

int VakAdpProtectedOpener::AddElements(const VakPLMIDSet& elements) {
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kAddElements)) {
    Report("AddElementsFailed");
    return VAK_E_INJECTED;
  }
  for (const VakPLMID& id : elements) {
    if (!id.IsNull()) elements_.Insert(id);  // the null identifier names no object
  }
  return VAK_S_OK;
}

int VakAdpProtectedOpener::CompleteAndOpen(VakPLMComponentData& /*data*/,
                                           VakOmbLifeCycleRootsBag& roots,
                                           VakOmbLoadingModeRuleSet* rules) {
  // Checked before anything changes, so a failed call leaves the session, the bag and the added
  // objects as they were, and it can be repeated.
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kCompleteAndOpen)) {
    Report("CompleteAndOpenFailed");
    return VAK_E_INJECTED;
  }
  vakhost::OpeningRecord record;
  record.elements.assign(elements_.begin(), elements_.end());
  record.hasCompletionParameters = static_cast<bool>(parameters_);
  if (parameters_) {
    record.baseCompletion = parameters_->BaseCompletion();
    record.materialsCompletion = parameters_->MaterialsCompletion();
    record.difObjectsCompletion = parameters_->DIFObjectsCompletion();
  }
  // 0 stands apart from the default mode, whose value is 1, so the record tells absent rules from
  // default ones.
  record.loadingMode = rules ? static_cast<int>(rules->Mode()) : 0;
  record.hasMonitor = monitor_ != nullptr;

  for (const VakPLMID& id : record.elements) vakhost::AddSessionObject(id);
  for (const VakPLMID& root : vak_detail::SessionRootsOf(record.elements)) roots.Append(root);
  // Must follow both loops above, since the move gives away the element list they read.
  vak_detail::RecordOpening(std::move(record));
  elements_.RemoveAll();
  return VAK_S_OK;
}
