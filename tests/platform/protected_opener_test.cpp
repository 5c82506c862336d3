/*
 * Exercises opening a set of objects: an opener gathers them with AddElements, and CompleteAndOpen
 * then puts them in the session and appends the topmost ones to a bag. The checks go through what
 * the host keeps outside the opener: session objects, structure links, call counts and a record of
 * the last opening. Since that state outlives a test, the fixture clears it before and after each
 * one. Injected faults show what a failing step leaves behind, and the monitor and parameter
 * factories are tried for reference counting and for giving nothing.
 */
#include "platform/session/protected_opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/result.h"
#include "platform/host/test_seams.h"
#include "platform/session/error_monitor_factory.h"
#include "platform/transport/resolution.h"
#include "tests/support/fixture_server.h"

namespace {

using vakhost::Operation;

// The physical id doubles as the name, so a resolved value can be checked against its key without
// a table of expected names.
VakPLMID Id(const char* physicalId) {
  return VakPLMID::FromPhysicalId(physicalId, "T", physicalId);
}

// Objects go in one by one in the order written, which the root order test relies on.
VakPLMIDSet Set(std::initializer_list<const char*> ids) {
  VakPLMIDSet set;
  for (const char* id : ids) set.Insert(Id(id));
  return set;
}

// Keeps the bag's order, so comparing with a list checks the order of the roots as well as which
// they are.
std::vector<std::string> Texts(const VakOmbLifeCycleRootsBag& bag) {
  std::vector<std::string> texts;
  for (const VakPLMID& id : bag) texts.push_back(id.ToString().str());
  return texts;
}

class ProtectedOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::ResetCallCounts();
    vakhost::ClearSessionObjects();
    vakhost::ClearStructure();
    vakhost::ClearLastOpening();
  }
  // Clearing again afterwards keeps session objects and links from reaching tests of other
  // fixtures in the same program.
  void TearDown() override { SetUp(); }

  // Opens the set with integrity parameters and the caller's monitor; returns the status.
  int Open(const VakPLMIDSet& set, VakOmbLifeCycleRootsBag& bag, VakOmbLoadingModeRuleSet* rules,
           VakIAdpErrorMonitor* monitor = nullptr) {
    VakAdpProtectedOpener opener(VakAdpProtectedCompletionParametersFactory::Integrity(), monitor);
    const int rc = opener.AddElements(set);
    // A failed add returns before the opening is tried, which is why the fault test expects no
    // CompleteAndOpen call in that case.
    if (rc < 0) return rc;
    VakPLMComponentData data;
    return opener.CompleteAndOpen(data, bag, rules);
  }
};

TEST_F(ProtectedOpenerTest, OpenedObjectsResolveInTheSessionWithoutARequest) {
  advfilter_test::FixtureServer server;
  // With a server address set, a lookup that missed the session could send a request, so the empty
  // request log below shows that the session answered.
  vakhost::SetSessionArgument("Url", server.Url());
  VakOmbLifeCycleRootsBag bag;
  ASSERT_EQ(Open(Set({"P1", "P2"}), bag, nullptr), VAK_S_OK);

  VakPLMIDTable table;
  for (const char* id : {"P1", "P2"}) {
    VakPLMID_Any key;
    key.FromString(id);
    table.Insert(key, VakPLMID_Null);
  }
  EXPECT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  for (const auto& [key, value] : table) EXPECT_EQ(value.Name(), key.PhysicalId());
  EXPECT_TRUE(server.Requests().empty());
  vakhost::RemoveSessionArgument("Url");
}

TEST_F(ProtectedOpenerTest, RootsAreTheOpenedObjectsWithNoOpenedObjectAbove) {
  // R -> A -> B -> C, R -> D; X stands alone.
  for (auto [p, c] : {std::pair{"R", "A"}, {"A", "B"}, {"B", "C"}, {"R", "D"}}) {
    ASSERT_EQ(vakhost::AddStructureLink(Id(p), Id(c)), VAK_S_OK);
  }
  struct Case {
    std::initializer_list<const char*> opened;
    std::vector<std::string> roots;
  };
  // The links stay in place for all the cases. In the second, C and D both lie below R, which is
  // opened, so R alone is left. In the third, R and A are not in the set, so C and D are both
  // roots: objects opened by earlier cases do not count as being above them.
  for (const Case& c : {Case{{"C", "A", "X"}, {"A", "X"}},  // C is below A, B not opened
                        Case{{"D", "C", "R"}, {"R"}}, Case{{"C", "D"}, {"C", "D"}}, Case{{}, {}}}) {
    VakOmbLifeCycleRootsBag bag;
    ASSERT_EQ(Open(Set(c.opened), bag, nullptr), VAK_S_OK);
    EXPECT_EQ(Texts(bag), c.roots);
  }
}

TEST_F(ProtectedOpenerTest, WithoutStructureEveryOpenedObjectIsARootInSetOrder) {
  VakOmbLifeCycleRootsBag bag;
  bag.Append(Id("EARLIER"));
  ASSERT_EQ(Open(Set({"C", "A", "B"}), bag, nullptr), VAK_S_OK);
  EXPECT_EQ(Texts(bag), (std::vector<std::string>{"EARLIER", "C", "A", "B"}));  // appended
  // The bag counts from 1: position 1 holds EARLIER, so position 2 holds C.
  EXPECT_EQ(bag[2].ToString().str(), "C");
}

TEST_F(ProtectedOpenerTest, StructureRefusesCyclesAndNonSimpleIdentifiers) {
  ASSERT_EQ(vakhost::AddStructureLink(Id("A"), Id("B")), VAK_S_OK);
  ASSERT_EQ(vakhost::AddStructureLink(Id("B"), Id("C")), VAK_S_OK);
  // A -> B -> C exists, so C -> A would close a loop. A link from an object to itself is refused
  // as well, as are composite and null identifiers at either end tried here.
  EXPECT_LT(vakhost::AddStructureLink(Id("C"), Id("A")), 0);
  EXPECT_LT(vakhost::AddStructureLink(Id("A"), Id("A")), 0);
  EXPECT_LT(vakhost::AddStructureLink(VakPLMID::Composite({"A", "B"}), Id("D")), 0);
  EXPECT_LT(vakhost::AddStructureLink(Id("D"), VakPLMID_Null), 0);
}

TEST_F(ProtectedOpenerTest, RecordsCompletionOptionsAndLoadingMode) {
  VakIAdpProtectedCompletionParameters_var parameters =
      VakAdpProtectedCompletionParametersFactory::Integrity();
  ASSERT_TRUE(parameters);
  parameters->SetBaseCompletion(true);
  parameters->SetDIFObjectsCompletion(true);
  VakAdpProtectedOpener opener(parameters, nullptr);
  ASSERT_EQ(opener.AddElements(Set({"A", "B"})), VAK_S_OK);
  // B is added twice but counts once: {A, B} and {B, C} make the 3 elements recorded below.
  ASSERT_EQ(opener.AddElements(Set({"B", "C"})), VAK_S_OK);
  VakOmbLoadingModeRuleSet rules;
  ASSERT_EQ(rules.ApplyPredefinedRules(VakOmbLoadModeRepsWithout3D), VAK_S_OK);
  // A refused mode must leave the rules as they were: the record below still carries the mode set
  // by the call before.
  EXPECT_LT(rules.ApplyPredefinedRules(static_cast<PredifinedLoadMode>(3)), 0);
  VakPLMComponentData data;
  VakOmbLifeCycleRootsBag bag;
  ASSERT_EQ(opener.CompleteAndOpen(data, bag, &rules), VAK_S_OK);

  vakhost::OpeningRecord record;
  ASSERT_TRUE(vakhost::LastOpening(record));
  EXPECT_EQ(record.elements.size(), 3u);
  EXPECT_TRUE(record.hasCompletionParameters);
  EXPECT_TRUE(record.baseCompletion);
  // Materials completion was not switched on, so this shows that the flags are recorded
  // separately.
  EXPECT_FALSE(record.materialsCompletion);
  EXPECT_TRUE(record.difObjectsCompletion);
  EXPECT_EQ(record.loadingMode, 7);
  EXPECT_FALSE(record.hasMonitor);

  // The added objects are forgotten once opened.
  ASSERT_EQ(opener.CompleteAndOpen(data, bag, nullptr), VAK_S_OK);
  ASSERT_TRUE(vakhost::LastOpening(record));
  EXPECT_TRUE(record.elements.empty());
  // Without rules the recorded mode is 0, not the one left from the opening before.
  EXPECT_EQ(record.loadingMode, 0);
}

TEST_F(ProtectedOpenerTest, InjectedFaultsFailAndReportIntoTheMonitor) {
  struct Case {
    Operation op;
    const char* key;
    int addCalls;
    int openCalls;
  };
  for (const Case& c : {Case{Operation::kAddElements, "AddElementsFailed", 1, 0},
                        Case{Operation::kCompleteAndOpen, "CompleteAndOpenFailed", 1, 1}}) {
    // Both cases run inside one test, so the counts and the record of the first must be cleared
    // before the second.
    SetUp();
    vakhost::FailNthCall(c.op, 1);
    VakIAdpErrorMonitor monitor;
    VakOmbLifeCycleRootsBag bag;
    EXPECT_EQ(Open(Set({"A"}), bag, nullptr, &monitor), VAK_E_INJECTED);
    EXPECT_EQ(bag.Size(), 0);
    // A failed opening leaves no trace: no root, no session object and no record of an opening,
    // whichever of the two steps failed.
    EXPECT_EQ(vakhost::SessionObjectCount(), 0u);
    vakhost::OpeningRecord record;
    EXPECT_FALSE(vakhost::LastOpening(record));
    EXPECT_EQ(vakhost::CallCount(Operation::kAddElements), c.addCalls);
    EXPECT_EQ(vakhost::CallCount(Operation::kCompleteAndOpen), c.openCalls);
    const auto errors = monitor.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].key, c.key);
    EXPECT_EQ(errors[0].catalog, "VakAdpProtectedOpener");
  }
}

TEST_F(ProtectedOpenerTest, KeepsItsOwnReferenceOnACreatedMonitor) {
  VakIAdpErrorMonitor* monitor = nullptr;
  ASSERT_EQ(VakAdpErrorMonitorFactory::CreateErrorMonitor(VakUuid(), monitor), VAK_S_OK);
  ASSERT_NE(monitor, nullptr);
  VakAdpProtectedOpener opener({}, monitor);
  monitor->Release();  // the opener's reference keeps it alive
  // The fault makes the opener write to the monitor after the caller has given up its reference.
  // The raw pointer may be read afterwards because the opener lives to the end of the test.
  vakhost::FailNthCall(Operation::kAddElements, 1);
  EXPECT_EQ(opener.AddElements(Set({"A"})), VAK_E_INJECTED);
  EXPECT_EQ(monitor->Count(), 1);
}

TEST_F(ProtectedOpenerTest, FactoriesCanBeMadeToGiveNothing) {
  vakhost::FailNthCall(Operation::kCompletionParameters, 1);
  EXPECT_FALSE(VakAdpProtectedCompletionParametersFactory::Integrity());
  // The fault hits the first call alone, so the next one gives parameters again.
  EXPECT_TRUE(VakAdpProtectedCompletionParametersFactory::Integrity());

  vakhost::FailNthCall(Operation::kCreateErrorMonitor, 1);
  // Starting from a value that is not null shows that the failing call itself sets the pointer to
  // null.
  VakIAdpErrorMonitor* monitor = reinterpret_cast<VakIAdpErrorMonitor*>(1);
  EXPECT_LT(VakAdpErrorMonitorFactory::CreateErrorMonitor(VakUuid(), monitor), 0);
  EXPECT_EQ(monitor, nullptr);

  // An opener without parameters or monitor opens all the same.
  VakAdpProtectedOpener opener({}, nullptr);
  ASSERT_EQ(opener.AddElements(Set({"A"})), VAK_S_OK);
  VakPLMComponentData data;
  VakOmbLifeCycleRootsBag bag;
  EXPECT_EQ(opener.CompleteAndOpen(data, bag, nullptr), VAK_S_OK);
  EXPECT_EQ(bag.Size(), 1);
}

TEST(UuidTest, NewIdentifiersDifferAndPrintCanonically) {
  const VakUuid a;
  const VakUuid b;
  EXPECT_FALSE(a == b);
  const std::string text = a.ToString().str();
  ASSERT_EQ(text.size(), 36u);
  // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14, and its first
  // digit is the version: 4, for a random identifier.
  EXPECT_EQ(text[14], '4');
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos);
}

}  // namespace
