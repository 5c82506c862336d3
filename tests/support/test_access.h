// Gives tests access to the module's private operations.
#pragma once

#include <utility>

#include "services/OruNextGenFilterServices.h"

// Exposes operations of the services class under public names, with no logic of its own. Private
// members are reachable only if that class names this one as a friend, so the two names must
// agree.
class OruNextGenFilterServicesTestAccess {
  using S = OruNextGenFilterServices;

 public:
// Each forwarder passes its arguments on with their value category, and decltype(auto) returns
// references as references. The member is called without an object, so it must be static;
// overloads are chosen from the arguments given.
#define ADVFILTER_FORWARD(Name, Member)      \
  template <class... A>                      \
  static decltype(auto) Name(A&&... a) {     \
    return S::Member(std::forward<A>(a)...); \
  }
  // The public name may differ from the member's: this one calls _ExecuteFilter.
  ADVFILTER_FORWARD(ExecuteFilterDriver, _ExecuteFilter)
  ADVFILTER_FORWARD(GetPFSFromFilterId, _GetPFSFromFilterId)
  ADVFILTER_FORWARD(BuildGraph, _BuildGraph)
  ADVFILTER_FORWARD(GetProgressiveQuery, _GetProgressiveQuery)
  ADVFILTER_FORWARD(ParseProgressiveExpandResults, _ParseProgressiveExpandResults)
  ADVFILTER_FORWARD(GetTenant, _GetTenant)
  ADVFILTER_FORWARD(GetSettings, _GetSettings)
  ADVFILTER_FORWARD(InitDebug, _InitDebug)
  ADVFILTER_FORWARD(Dump, _Dump)
  ADVFILTER_FORWARD(LoadInSession, _LoadInSession)
  ADVFILTER_FORWARD(AreDIFsObjectsOpened, _AreDIFsObjectsOpened)
  ADVFILTER_FORWARD(AreMaterialsOpened, _AreMaterialsOpened)
  ADVFILTER_FORWARD(AreRepOpenedWithout3D, _AreRepOpenedWithout3D)
  ADVFILTER_FORWARD(OpenFilterWorker, _OpenFilter)
  ADVFILTER_FORWARD(ParseRetrieveFiltersResults, _ParseRetrieveFiltersResults)
  ADVFILTER_FORWARD(GetIDAsString, _GetIDAsString)
#undef ADVFILTER_FORWARD
};

using Access = OruNextGenFilterServicesTestAccess;
