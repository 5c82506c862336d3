/*
 * Reads the structure from the database and reports each relation to the host as two links, so
 * that the instance stands between parent and child. An object that no relation names produces no
 * link.
 */
#include "cli/demo/session_structure.h"

#include "platform/host/host.h"
#include "server/database.h"
#include "server/structure.h"

namespace advfilter_cli::demo {

void TellSessionTheStructure(const std::string& databasePath) {
  refserver::Database db(databasePath);
  const refserver::Structure structure = refserver::Structure::Load(db);
  const auto& objects = structure.Objects();
  auto id = [](std::string_view physicalId) { return VakPLMID::FromPhysicalId(physicalId); };
  for (const refserver::StructureRelation& r : structure.Relations()) {
    // The same identifier ends the first link and begins the second, which joins the two.
    const VakPLMID instance = id(r.physicalId);
    vakhost::AddStructureLink(id(objects[r.parent].physicalId), instance);
    vakhost::AddStructureLink(instance, id(objects[r.child].physicalId));
  }
}

}  // namespace advfilter_cli::demo
