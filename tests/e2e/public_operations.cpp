/*
 * Runs the public filter services on the reference server's sample and turns what they return into
 * text, so that two runs can be compared as strings. PublicOperations builds a table of named
 * entries whose functions hold their own copies of the filter ids and JSON arguments. For the
 * operations that take an error monitor, Monitored supplies a new one per run, lets the entry fill
 * the return code and the outputs, and then copies the reports out. The session's "Url" has to
 * name a running server before an entry that reaches it is run, but not while the table is built.
 */
#include "tests/e2e/public_operations.h"

#include "platform/session/roots_bag.h"
#include "server/sample.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_test {

namespace {

namespace sample = refserver::sample;
using S = OruNextGenFilterServices;

// Type and name are written beside the id, so a run that finds the right object but loses its name
// compares as different.
std::string Text(const VakPLMID& id) {
  return std::string(id.PhysicalId()) + "|" + std::string(id.Type()) + "|" + std::string(id.Name());
}

// The order is kept: the same ids in another order give another text. An empty list gives "[]".
std::string Text(const VakListValVakPLMID& ids) {
  std::string out = "[";
  for (const VakPLMID& id : ids) out += Text(id) + ",";
  return out + "]";
}

// Each path keeps its own brackets, so two paths of one element, "{[a,][b,]}", cannot be taken for
// one path of two, "{[a,b,]}".
std::string Text(const VakPathsArray& paths) {
  std::string out = "{";
  for (const VakListValVakPLMID& path : paths) out += Text(path);
  return out + "}";
}

std::string Text(const VakOmbLifeCycleRootsBag& bag) {
  std::string out = "<";
  for (const VakPLMID& id : bag) out += Text(id) + ",";
  return out + ">";
}

VakOmxJsonObject Parsed(const std::string& text) {
  VakOmxJsonObject o;
  o.LoadFromString(VakOmxUTF8String(text.c_str()));
  return o;
}

// `call(rc, roots, monitor)` runs the operation, sets the text of the roots, and returns the
// text of its other outputs.
template <class Call>
Outcome Monitored(Call&& call) {
  // A monitor of its own for every run keeps the reports of an earlier run out of this one. They
  // are copied after the call, before the monitor goes out of scope.
  VakIAdpErrorMonitor monitor;
  Outcome outcome;
  outcome.result = call(outcome.rc, outcome.roots, &monitor);
  outcome.errors = monitor.Errors();
  return outcome;
}

}  // namespace

// The probes' outcome, for example, reads "0 roots: done errors:". A report adds its key and
// parameter but not its catalogue, so a test that cares about the catalogue has to look at the
// errors themselves.
std::string Outcome::Text() const {
  std::string out = std::to_string(rc) + " roots:" + roots + " " + result + " errors:";
  for (const VakAdpError& e : errors) out += e.key + "/" + e.parameter.str() + ";";
  return out;
}

// The fault loop also calls this to name its test parameters, before a fixture has started a
// server. Building the list must therefore not depend on one.
std::vector<PublicOperation> PublicOperations() {
  const VakPLMID parts = VakPLMID::FromPhysicalId(sample::AllPartsFilterId());
  const VakPLMID electrical = VakPLMID::FromPhysicalId(sample::ElectricalFilterId());
  const VakPLMID layout = VakPLMID::FromPhysicalId(sample::DriveLayoutFilterId());
  const VakPLMID root = VakPLMID::FromPhysicalId(sample::RootId());
  // The same filter and root as JSON, for the forms that take a specification instead of a saved
  // filter's id. The sample's ids are joined in without escaping, so they must hold no quotes or
  // backslashes.
  const VakOmxJsonObject spec = Parsed(R"({"filter":{"id":")" + sample::ElectricalFilterId() +
                                       R"("},"referencedObject":{"identifier":")" +
                                       sample::RootId() + R"(","type":"VPMReference"}})");
  // Three variants of the JSON argument that the services take last: empty, with a usage, and with
  // a graph condition. The entries vary them, so the runs do not all go the same way.
  const VakOmxJsonObject none;
  const VakOmxJsonObject external = Parsed(R"({"usage":"external"})");
  const VakOmxJsonObject graph =
      Parsed(R"({"graph":{"descending_condition_object":{"uql":"NOT type:PLMPort"}}})");

  const std::vector<std::string> execute = {"ExecuteFilterFailed"};
  // An opening reports its own failure besides those of the execution and of the protected
  // opener below it.
  const std::vector<std::string> open = {"ExecuteFilterFailed",        "FilteredExpandFailed",
                                         "RetrieveFilteredRootFailed", "OpenFilterFailed",
                                         "AddElementsFailed",          "CompleteAndOpenFailed"};

  // The type of `found` declared in these helpers selects the overload of the service, because the
  // entries take it as auto&: a list of ids here, paths or a bag in the next two. The outputs
  // become text whatever rc says, so what a failed call left in them shows as well. Capturing
  // `call` by reference is fine as Monitored runs the lambda before it returns.
  auto objects = [](auto&& call) {
    return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
      VakListValVakPLMID roots, found;
      rc = call(roots, found, monitor);
      rootsText = Text(roots);
      return Text(found);
    });
  };
  auto paths = [](auto&& call) {
    return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
      VakListValVakPLMID roots;
      VakPathsArray found;
      rc = call(roots, found, monitor);
      rootsText = Text(roots);
      return Text(found);
    });
  };
  auto opened = [](auto&& call) {
    return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
      VakListValVakPLMID roots;
      VakOmbLifeCycleRootsBag bag;
      rc = call(roots, bag, monitor);
      rootsText = Text(roots);
      return Text(bag);
    });
  };

  // The fields of an entry are its name, its failure keys, mayFailUnreported and the function to
  // run. The fault loop finds an entry by name and makes a test name of it by turning every
  // character but letters and digits into "_", so names must stay different after that too. The
  // functions capture by value since they outlive the locals above.
  return {
      {"ExecuteFilter(spec, objects)", execute, false,
       [=](const std::string&) {
         return objects([&](auto& roots, auto& found, auto* monitor) {
           return S::ExecuteFilter(spec, roots, found, monitor, graph);
         });
       }},
      {"ExecuteFilter(spec, paths)", execute, false,
       [=](const std::string&) {
         return paths([&](auto& roots, auto& found, auto* monitor) {
           return S::ExecuteFilter(spec, roots, found, monitor, none);
         });
       }},
      {"ExecuteFilter(id, objects)", execute, true,
       [=](const std::string&) {
         return objects([&](auto& roots, auto& found, auto* monitor) {
           return S::ExecuteFilter(parts, roots, found, monitor, none);
         });
       }},
      {"ExecuteFilter(id, paths)", execute, true,
       [=](const std::string&) {
         return paths([&](auto& roots, auto& found, auto* monitor) {
           return S::ExecuteFilter(electrical, roots, found, monitor, external);
         });
       }},
      {"ExecuteFilter(id, root, objects)", execute, true,
       [=](const std::string&) {
         // This form returns a single root and not a list, so the helpers above do not fit. The
         // root's text has no brackets.
         return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
           VakPLMID first;
           VakListValVakPLMID found;
           rc = S::ExecuteFilter(parts, first, found, monitor, graph);
           rootsText = Text(first);
           return Text(found);
         });
       }},
      {"ExecuteFilter(id, root, paths)", execute, true,
       [=](const std::string&) {
         return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
           VakPLMID first;
           VakPathsArray found;
           rc = S::ExecuteFilter(electrical, first, found, monitor, none);
           rootsText = Text(first);
           return Text(found);
         });
       }},
      {"ExecuteVDRPFilter(objects)", execute, true,
       [=](const std::string&) {
         return objects([&](auto& roots, auto& found, auto* monitor) {
           return S::ExecuteVDRPFilter(layout, roots, found, monitor, none);
         });
       }},
      {"ExecuteVDRPFilter(paths)", execute, true,
       [=](const std::string&) {
         return paths([&](auto& roots, auto& found, auto* monitor) {
           return S::ExecuteVDRPFilter(layout, roots, found, monitor, graph);
         });
       }},
      {"OpenFilter(spec)", open, false,
       [=](const std::string&) {
         // Openings must report every failure, those from a saved filter included, hence the false
         // in these entries where the executions by id have true.
         return opened([&](auto& roots, auto& bag, auto* monitor) {
           return S::OpenFilter(spec, roots, bag, monitor, none);
         });
       }},
      {"OpenFilter(id, root)", open, false,
       [=](const std::string&) {
         return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
           VakPLMID first;
           VakOmbLifeCycleRootsBag bag;
           rc = S::OpenFilter(parts, first, bag, monitor, none);
           rootsText = Text(first);
           return Text(bag);
         });
       }},
      {"OpenFilter(id, roots)", open, false,
       [=](const std::string&) {
         return opened([&](auto& roots, auto& bag, auto* monitor) {
           return S::OpenFilter(electrical, roots, bag, monitor, graph);
         });
       }},
      {"OpenVDRPFilter", open, false,
       [=](const std::string&) {
         return opened([&](auto& roots, auto& bag, auto* monitor) {
           return S::OpenVDRPFilter(layout, roots, bag, monitor, none);
         });
       }},
      {"RetrieveFiltersForRoot",
       {"RetrieveFiltersForRootFailed"},
       false,
       [=](const std::string&) {
         // The root is an input here, so the outcome's roots text stays empty.
         return Monitored([&](int& rc, std::string& /*roots*/, VakIAdpErrorMonitor* monitor) {
           VakListValVakPLMID filters;
           rc = S::RetrieveFiltersForRoot(root, filters, monitor);
           return Text(filters);
         });
       }},
      {"GetFilterInfos(roots, infos)",
       {"GetFilterInfosFailed"},
       false,
       [=](const std::string&) {
         return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
           VakListValVakPLMID roots;
           VakOmxJsonObject infos;
           rc = S::GetFilterInfos(layout, roots, infos, monitor, none);
           rootsText = Text(roots);
           // The infos are compared as printed JSON, so a change in the order of their keys would
           // count as a different result.
           return infos.ToString().str();
         });
       }},
      {"GetFilterInfos(root, title, description)",
       {"GetFilterInfosFailed"},
       false,
       [=](const std::string&) {
         return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
           VakPLMID first;
           VakUnicodeString title, description;
           rc = S::GetFilterInfos(parts, first, title, description, monitor, none);
           rootsText = Text(first);
           return title.str() + "|" + description.str();
         });
       }},
      {"GetFilterInfos(roots, title, description)",
       {"GetFilterInfosFailed"},
       false,
       [=](const std::string&) {
         return Monitored([&](int& rc, std::string& rootsText, VakIAdpErrorMonitor* monitor) {
           VakListValVakPLMID roots;
           VakUnicodeString title, description;
           rc = S::GetFilterInfos(electrical, roots, title, description, monitor, none);
           rootsText = Text(roots);
           return title.str() + "|" + description.str();
         });
       }},
      {"GetFilterSearchPreCondition",
       {},
       false,
       [=](const std::string&) {
         // Two calls make one outcome, and no monitor is involved, so errors stays empty. With no
         // keys and mayFailUnreported false, the fault loop accepts no failure of this operation
         // at all.
         Outcome outcome;
         VakString single, vdrp;
         const int a = S::GetFilterSearchPreCondition(parts, single, 0);
         outcome.rc = S::GetFilterSearchPreCondition(layout, vdrp, 1);
         outcome.result = std::to_string(a) + single.str() + "|" + vdrp.str();
         // A failure of the first call wins: with a = -1 and 0 from the second, rc becomes -1.
         // Without this line the second call's code would hide it.
         if (a < 0) outcome.rc = a;
         return outcome;
       }},
      {"probes",
       {},
       false,
       [](const std::string& who) {
         // These calls hand nothing back, so the outcome is a constant and a run shows only that
         // they return. Start and end are paired by `who`, so callers running at the same time
         // need different values.
         OruAdvFilterProbesServices::AddUsageProbe("AdvFilter", "Probe", who, "usage", "", 7);
         OruAdvFilterProbesServices::StartPerfoProbe("AdvFilter", "Probe", who, "step", "", who);
         OruAdvFilterProbesServices::EndPerfoProbe(who);
         OruAdvFilterProbesServices::EndPerfoProbe(who);  // ended already: nothing happens
         return Outcome{0, "", "done", {}};
       }},
  };
}

}  // namespace advfilter_test
