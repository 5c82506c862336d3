// The type hierarchies shared by the sample and the generated databases.
//
// Objects: PLMCoreReference > VPMReference > Assembly, Part, LyxReferenceExtPos,
// AxisSystemReference; PLMCoreReference > AxisSystem, Drawing; PLMPort > ElecPort;
// PLMConnection > ElecConnection.
// Relations: PLMInstance > VPMInstance; PLMAggregation > PortAggregation,
// ConnectionAggregation; PLMRelation > DerivedOutputRelationship, Contributes To,
// PositioningArch, Object Route, Route (> HarnessRoute), ElecMfgPreparationRelation.
#pragma once

#include "server/database.h"

namespace refserver {

void AddStandardTypes(Database& db);

}  // namespace refserver
