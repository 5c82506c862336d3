/*
 * Writes two fixed type hierarchies to the database, one name and parent per record; loading a
 * structure later follows the parents by name to build each type's taxonomies.
 */
#include "server/types.h"

namespace refserver {

void AddStandardTypes(Database& db) {
  // An empty parent ends the chain: Assembly gets types/Assembly, types/VPMReference,
  // types/PLMCoreReference, and its global type is PLMCoreReference.
  const TypeRecord objectTypes[] = {
      {"PLMCoreReference", ""},
      {"VPMReference", "PLMCoreReference"},
      {"Assembly", "VPMReference"},
      {"Part", "VPMReference"},
      {"LyxReferenceExtPos", "VPMReference"},
      {"AxisSystemReference", "VPMReference"},
      {"AxisSystem", "PLMCoreReference"},
      {"Drawing", "PLMCoreReference"},
      {"PLMPort", ""},
      {"ElecPort", "PLMPort"},
      {"PLMConnection", ""},
      {"ElecConnection", "PLMConnection"},
  };
  // Parents must match another row's name exactly: a misspelled one would itself become the global
  // type, as no record continues the chain.
  const TypeRecord relationTypes[] = {
      {"PLMInstance", ""},
      {"VPMInstance", "PLMInstance"},
      {"PLMAggregation", ""},
      {"PortAggregation", "PLMAggregation"},
      {"ConnectionAggregation", "PLMAggregation"},
      {"PLMRelation", ""},
      {"DerivedOutputRelationship", "PLMRelation"},
      {"Contributes To", "PLMRelation"},
      {"PositioningArch", "PLMRelation"},
      {"Object Route", "PLMRelation"},
      {"Route", "PLMRelation"},
      {"HarnessRoute", "Route"},
      {"ElecMfgPreparationRelation", "PLMRelation"},
  };
  for (const TypeRecord& t : objectTypes) db.AddObjectType(t);
  for (const TypeRecord& t : relationTypes) db.AddRelationType(t);
}

}  // namespace refserver
