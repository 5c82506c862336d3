// Loading a list of objects into the session through the protected opener, completed and
// loaded as the user's settings choose.

#include "opening/session_loader.h"

#include <memory>
#include <string>

#include "context/diagnostics.h"
#include "platform/data/list_iterator.h"
#include "platform/data/plmid_set.h"
#include "platform/data/uuid.h"
#include "platform/session/completion_parameters.h"
#include "platform/session/component_data.h"
#include "platform/session/environment.h"
#include "platform/session/error_monitor_factory.h"
#include "platform/session/loading_mode.h"
#include "platform/session/msg_catalog.h"
#include "platform/session/protected_opener.h"
#include "platform/session/roots_bag.h"
#include "platform/session/setting_repository.h"
#include "platform/session/timers.h"

namespace {

// Drops the loader's reference on a monitor that it created.
struct ReleaseMonitor {
  void operator()(VakIAdpErrorMonitor* monitor) const { monitor->Release(); }
};
using CreatedMonitor = std::unique_ptr<VakIAdpErrorMonitor, ReleaseMonitor>;

// True when the attribute of the repository reads as exactly one integer equal to 1.
int IsSetToOne(const char* repositoryName, const char* attribute) {
  VakSysSettingRepository* repository = VakSysSettingRepository::GetRepository(repositoryName, 0);
  if (!repository) return 0;
  int value = 0;
  return repository->ReadAttr(attribute, &value, 1) == 1 && value == 1 ? 1 : 0;
}

}  // namespace

namespace oru_detail {

int LoadInSession(VakListValVakPLMID& ids, VakOmbLifeCycleRootsBag& opened,
                  VakIAdpErrorMonitor* monitor) {
  // The bag never keeps the content of an earlier call.
  opened.RemoveAll();
  static const bool openTrace = oru_detail::ReadOpenTraceSwitch() != nullptr;
  const unsigned int timer = VakResetTimes(kVakAllTimes);

  // A failure for want of memory fails the step under way like any other.
  const char* stepText = "Add elements";
  const int rc = oru_detail::NoThrow([&] {
    VakIAdpProtectedCompletionParameters_var parameters =
        VakAdpProtectedCompletionParametersFactory::Integrity();
    if (parameters) {
      parameters->SetBaseCompletion(true);
      if (AreMaterialsOpened()) parameters->SetMaterialsCompletion(true);
      if (AreDIFsObjectsOpened()) parameters->SetDIFObjectsCompletion(true);
    }

    // Without a monitor of the caller's, the opener writes into one of its own.
    CreatedMonitor created;
    if (!monitor) {
      VakUuid uuid;
      VakIAdpErrorMonitor* newMonitor = nullptr;
      VakAdpErrorMonitorFactory::CreateErrorMonitor(uuid, newMonitor);
      created.reset(newMonitor);
    }

    VakAdpProtectedOpener opener(parameters, created ? created.get() : monitor);
    created.reset();  // the opener holds its own reference

    VakPLMIDSet elements;
    elements.InsertItems(VakListValConstIterator<VakPLMID>(ids));
    int result = opener.AddElements(elements);
    if (result >= 0) {
      stepText = "Complete and Open elements";
      VakPLMComponentData data;
      VakOmbLoadingModeRuleSet rules;
      rules.ApplyPredefinedRules(AreRepOpenedWithout3D() ? VakOmbLoadModeRepsWithout3D
                                                         : VakOmbLoadModeDefault);
      if (openTrace && oru_detail::DebugAtLeast(1)) {
        oru_detail::TimingBlock("ApplyPredefinedRules", timer);
      }
      result = opener.CompleteAndOpen(data, opened, &rules);
      if (openTrace && oru_detail::DebugAtLeast(1)) {
        oru_detail::TimingBlock("CompleteAndOpen", timer);
      }
    }
    elements.RemoveAll();
    return result;
  });

  if (rc < 0) {
    opened.RemoveAll();
    try {
      const VakUnicodeString parameter = stepText;
      const VakUnicodeString message =
          VakMsgCatalog::BuildMessage(oru_detail::kCatalog, "ErrorOpenAdvFilterAtStep", &parameter,
                                      1, VakUnicodeString(), nullptr);
      if (openTrace) oru_detail::Print((message.str() + "\n").c_str());
    } catch (...) {
    }
    try {
      oru_detail::ReportError("OpenFilterFailed", VakUnicodeString("ErrorOpenAdvFilter"), monitor);
    } catch (...) {
    }
  }
  return rc;
}

int AreDIFsObjectsOpened() {
  static const bool difFilteringAtOpen = VakGetEnv("DIFFilteringAtOpen") != nullptr;
  static const bool locationPlan = VakGetEnv("ELEC_LOCATIONPLAN") != nullptr;
  if (!difFilteringAtOpen || !locationPlan) return 0;
  return IsSetToOne("LyxNavigator", "2DPresentationLoading");
}

int AreMaterialsOpened() {
  VakSysSettingRepository* repository = VakSysSettingRepository::GetRepository("FrameGeneral", 0);
  if (!repository) return 0;
  int value = 0;
  const VakUnicodeString attribute = VakUnicodeString("RenderingStyle.") + "Default";
  repository->ReadAttr(attribute.ConvertToChar(), &value, 1);
  return value & 8;
}

int AreRepOpenedWithout3D() { return IsSetToOne("MurnLyxNOpen", "LyxNOpenRepsWithout3D"); }

}  // namespace oru_detail
