/*
 * Fills a database with a small fixed product structure: objects, the relations between them and
 * three filters. WriteSample does the work between Begin and Commit; its SampleWriter creates the
 * objects first and returns their identifiers, which the relations then take as parent and child.
 * Object identifiers depend on names alone, so the functions in the sample namespace can recompute
 * them without reading the database.
 */
#include "server/sample.h"

#include <filesystem>

#include "server/physical_id.h"
#include "server/types.h"

namespace refserver {

namespace sample {
// The type is not part of the seed: objects of different types but equal names would share an
// identifier, so names must be unique across the whole sample.
std::string ObjectId(const std::string& name) { return MakePhysicalId("sample/object/" + name); }
std::string RootId() { return ObjectId("E-Bike"); }
std::string ExtPosRootId() { return ObjectId("E-Bike Drive Layout"); }
std::string AxisRootId() { return ObjectId("Drive Axis Systems"); }
// The last part of each filter seed repeats the third field given to AddFilter in WriteSample; the
// prefix keeps filter seeds apart from those of objects and relations.
std::string AllPartsFilterId() { return MakePhysicalId("sample/filter/ALL-PARTS"); }
std::string ElectricalFilterId() { return MakePhysicalId("sample/filter/ELEC-CONTENT"); }
std::string DriveLayoutFilterId() { return MakePhysicalId("sample/filter/DRIVE-LAYOUT"); }
}  // namespace sample

namespace {

class SampleWriter {
 public:
  explicit SampleWriter(Database& db) : db_(db) {}

  // Returns the object's identifier, to be used as an end of a relation. The flag is stored as the
  // text "true" or "false", and an empty material adds no attribute rather than a blank one.
  std::string Object(const std::string& type, const std::string& name,
                     const std::string& discipline, bool hasBinary, std::string material = "") {
    ObjectRecord o{sample::ObjectId(name), type, name, {}};
    o.attributes.emplace_back("discipline", discipline);
    o.attributes.emplace_back("hasBinary", hasBinary ? "true" : "false");
    if (!material.empty()) o.attributes.emplace_back("material", std::move(material));
    db_.AddObject(o);
    return o.physicalId;
  }

  void Relation(const std::string& type, const std::string& name, const std::string& parent,
                const std::string& child) {
    // The parent is in the seed, so a name need only be unique under its parent: "Drive
    // Assembly.1" occurs under both the bike and the layout and gets two identifiers. The child is
    // not, so two relations to one child need different names, as with "Wheel.1" and "Wheel.2".
    db_.AddRelation(
        {MakePhysicalId("sample/relation/" + parent + "/" + name), type, name, parent, child, {}});
  }

  void Instance(const std::string& name, const std::string& parent, const std::string& child) {
    Relation("VPMInstance", name, parent, child);
  }

 private:
  Database& db_;
};

}  // namespace

void WriteSample(Database& db) {
  db.Begin();
  AddStandardTypes(db);
  SampleWriter w(db);
  const char* mech = "Mechanical";
  const char* elec = "Electrical";

  // RootId, ExtPosRootId and AxisRootId repeat the names of bike, layout and axes; renaming one of
  // these objects means changing its function too.
  const auto bike = w.Object("Assembly", "E-Bike", mech, false);
  const auto frameAsm = w.Object("Assembly", "Frame Assembly", mech, false);
  const auto mainFrame = w.Object("Part", "Main Frame", mech, true, "Aluminium");
  const auto fork = w.Object("Part", "Fork", mech, true, "Steel");
  const auto seatPost = w.Object("Part", "Seat Post", mech, true, "Aluminium");
  const auto groundPort = w.Object("ElecPort", "Frame Ground Port", elec, false);
  const auto drawing = w.Object("Drawing", "Main Frame Drawing", mech, false);
  const auto stress = w.Object("Part", "Frame Stress Model", mech, false);
  const auto wheelAsm = w.Object("Assembly", "Wheel Assembly", mech, false);
  const auto rim = w.Object("Part", "Rim", mech, true, "Aluminium");
  const auto tyre = w.Object("Part", "Tyre", mech, true, "Rubber");
  const auto driveAsm = w.Object("Assembly", "Drive Assembly", elec, false);
  const auto motor = w.Object("Part", "Hub Motor", elec, true, "Copper");
  const auto motorPort = w.Object("ElecPort", "Motor Power Port", elec, false);
  const auto battery = w.Object("Assembly", "Battery Pack", elec, false);
  const auto cell = w.Object("Part", "Cell Module", elec, true, "Lithium");
  const auto bms = w.Object("Part", "Battery Management Board", elec, false);
  const auto batteryPort = w.Object("ElecPort", "Battery Output Port", elec, false);
  const auto controller = w.Object("Part", "Motor Controller", elec, true);
  const auto cable = w.Object("ElecConnection", "Power Cable", elec, false);
  const auto routing = w.Object("Assembly", "Cable Routing Study", elec, false);
  const auto clip = w.Object("Part", "Routing Clip", elec, true, "Nylon");
  const auto rider = w.Object("Part", "Rider Position Study", mech, false);
  const auto layout = w.Object("LyxReferenceExtPos", "E-Bike Drive Layout", elec, false);
  const auto axes = w.Object("AxisSystemReference", "Drive Axis Systems", mech, false);
  const auto motorAxis = w.Object("AxisSystem", "Motor Axis", mech, false);
  const auto batteryAxis = w.Object("AxisSystem", "Battery Axis", mech, false);

  w.Instance("Frame Assembly.1", bike, frameAsm);
  // Both wheels point to the same object, so the rim and tyre are stored once and reached by two
  // paths.
  w.Instance("Wheel.1", bike, wheelAsm);
  w.Instance("Wheel.2", bike, wheelAsm);
  w.Instance("Drive Assembly.1", bike, driveAsm);
  w.Relation("PositioningArch", "Rider Position", bike, rider);
  w.Relation("Route", "Brake Cable Route", bike, routing);

  w.Instance("Main Frame.1", frameAsm, mainFrame);
  w.Instance("Fork.1", frameAsm, fork);
  w.Instance("Seat Post.1", frameAsm, seatPost);
  w.Relation("Contributes To", "Stress Contribution", frameAsm, stress);
  w.Relation("PortAggregation", "Frame Ground Port", mainFrame, groundPort);
  w.Relation("DerivedOutputRelationship", "Frame Drawing Output", mainFrame, drawing);

  w.Instance("Rim.1", wheelAsm, rim);
  w.Instance("Tyre.1", wheelAsm, tyre);

  w.Instance("Hub Motor.1", driveAsm, motor);
  w.Instance("Battery Pack.1", driveAsm, battery);
  w.Instance("Motor Controller.1", driveAsm, controller);
  w.Relation("ConnectionAggregation", "Power Cable", driveAsm, cable);
  // The routing study already hangs under the bike through "Route"; this second parent makes the
  // structure a graph, not a tree.
  w.Relation("HarnessRoute", "Drive Harness Route", driveAsm, routing);
  w.Relation("PortAggregation", "Motor Power Port", motor, motorPort);
  w.Instance("Cell Module.1", battery, cell);
  w.Instance("Cell Module.2", battery, cell);
  w.Instance("Battery Management Board.1", battery, bms);
  w.Relation("PortAggregation", "Battery Output Port", battery, batteryPort);
  w.Instance("Routing Clip.1", routing, clip);

  // The layout is a second root over the same drive and frame assemblies; the axis systems hang
  // only under a root of their own.
  w.Instance("Drive Assembly.1", layout, driveAsm);
  w.Instance("Frame Assembly.1", layout, frameAsm);
  w.Instance("Motor Axis.1", axes, motorAxis);
  w.Instance("Battery Axis.1", axes, batteryAxis);

  db.AddFilter({sample::AllPartsFilterId(),
                "All parts",
                "ALL-PARTS",
                "Every part of the e-bike",
                false,
                {bike},
                "(flattenedtaxonomies:\"types/Part\")"});
  db.AddFilter({sample::ElectricalFilterId(),
                "Electrical content",
                "ELEC-CONTENT",
                "Everything of the electrical discipline",
                false,
                {bike},
                "discipline:\"Electrical\""});
  // Both roots are needed: no relation leads from the layout to the axis systems, or from those to
  // the parts.
  db.AddFilter(
      {sample::DriveLayoutFilterId(),
       "Drive layout",
       "DRIVE-LAYOUT",
       "Parts and axis systems of the drive layout",
       true,
       {layout, axes},
       "(flattenedtaxonomies:\"types/Part\") OR (flattenedtaxonomies:\"types/AxisSystem\")"});
  db.Commit();
}

void CreateSampleDatabase(const std::string& path) { CreateDatabaseFile(path, WriteSample); }

}  // namespace refserver
