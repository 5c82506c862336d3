// Tells the in-process session the product structure held in a reference-server database, as a
// client that has the structure loaded knows it: each object above the instances (relations)
// below it, and each instance above its child.
#pragma once

#include <string>

namespace advfilter_cli::demo {

// Throws std::runtime_error on the database's errors.
void TellSessionTheStructure(const std::string& databasePath);

}  // namespace advfilter_cli::demo
