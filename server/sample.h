// The bundled sample: a small e-bike product with saved filters on it.
//
// E-Bike (Assembly, the root)
//   Frame Assembly.1 > Frame Assembly: Main Frame (with a port, and a drawing derived from it),
//     Fork, Seat Post; a stress model that contributes to it
//   Wheel.1, Wheel.2 > Wheel Assembly: Rim, Tyre
//   Drive Assembly.1 > Drive Assembly: Hub Motor (with a port), Battery Pack (two instances of
//     Cell Module, Battery Management Board, a port), Motor Controller, the Power Cable
//     connection, and a harness route to a Cable Routing Study (Routing Clip)
//   a positioning relation to a Rider Position Study and a route to the Cable Routing Study
// E-Bike Drive Layout (LyxReferenceExtPos): Drive Assembly.1, Frame Assembly.1
// Drive Axis Systems (AxisSystemReference): Motor Axis, Battery Axis
//
// The ports, the connection and the objects behind the excluded relation types are there so
// that the usual exclusions change what a filter returns. Identifiers are derived from the names,
// so they are the same in every sample database.
#pragma once

#include <string>

#include "server/database.h"

namespace refserver {

namespace sample {
std::string RootId();               // E-Bike
std::string ExtPosRootId();         // E-Bike Drive Layout
std::string AxisRootId();           // Drive Axis Systems
std::string AllPartsFilterId();     // single root: every Part below E-Bike
std::string ElectricalFilterId();   // single root: everything whose discipline is Electrical
std::string DriveLayoutFilterId();  // VDRP: parts and axis systems of the drive layout
std::string ObjectId(const std::string& name);  // of a sample object, by name
}  // namespace sample

// Writes the sample into a database that holds nothing yet.
void WriteSample(Database& db);
// Creates the sample database at `path`, which must not exist. Throws DatabaseError.
void CreateSampleDatabase(const std::string& path);

}  // namespace refserver
