#include "servicecore/source/call/FSM/fsmobject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The framework on a small machine of its own: rule order and status matching, transitions in
// their exact order, unexpected messages, lookups at the table's edges, the service's dispatch.

namespace {

using fsm::CMessage;
using fsm::kAnyStatus;
using Rule = fsm::CScriptRule<CMessage>;
using State = fsm::CScriptState<CMessage>;
using Table = fsm::CScriptTable<CMessage>;
using Manager = fsm::CScriptManager<CMessage>;

constexpr int kTableSize = 8;

// An object that records the hooks in the order they run.
class Probe : public fsm::CFsmObject<CMessage> {
 public:
  Probe(const Table* table) : fsm::CFsmObject<CMessage>(1, table) {}

  bool OnUnexpectedEvent(CMessage& msg) override {
    log.push_back("unexpected:" + std::to_string(msg.GetID()));
    return false;
  }
  bool OnStateExit(CMessage&) override {
    log.push_back("exit:" + GetStateName());
    return true;
  }
  bool OnStateEnter(CMessage&) override {
    log.push_back("enter:" + GetStateName());
    return true;
  }
  void TraceTransition(fsm::uint32_f, fsm::uint32_f, const std::string& from,
                       const std::string& to) override {
    log.push_back("trace:" + from + ">" + to);
  }
  bool Action(CMessage&) {
    log.push_back("action:" + GetStateName());
    return true;
  }

  std::vector<std::string> log;
};

fsm::RuleAction<CMessage> probeAction() {
  return static_cast<fsm::RuleAction<CMessage>>(&Probe::Action);
}

// Machine "M": state 0 "idle", 1 "ring", 2 "talk".
//   idle: msg 1 (any status) -> ring; msg 2 status 603 -> talk; msg 2 (any) -> idle.
//   ring: msg 3 -> ring, with the action; msg 1 -> talk.
class FsmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ + new Table("M", 0, 15, kTableSize) + new State(0, "idle") +
        new Rule(1, kAnyStatus, 1, nullptr) + new Rule(2, 603, 2, nullptr) +
        new Rule(2, kAnyStatus, 0, nullptr) + new State(1, "ring") +
        new Rule(3, kAnyStatus, 1, probeAction()) + new Rule(1, kAnyStatus, 2, nullptr) +
        new State(2, "talk");
    table_ = manager_.GetStateMachine("M");
  }

  Manager manager_;
  const Table* table_ = nullptr;
};

TEST_F(FsmTest, RulesMatchByIdAndStatusAndTheFirstAddedWins) {
  struct Case {
    const char* what;
    fsm::uint32_f id, status;
    fsm::uint32_f next;
  };
  const Case cases[] = {
      {"any-status rule takes every status", 1, 486, 1},
      {"exact status 603 matches its own rule first", 2, 603, 2},
      {"another status falls to the later any-status rule", 2, 486, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe probe(table_);
    CMessage msg(c.id, c.status);
    EXPECT_TRUE(probe.Poll(msg));
    EXPECT_EQ(probe.GetState(), c.next);
    EXPECT_EQ(probe.GetLastState(), 0u);
  }
}

TEST_F(FsmTest, TransitionRunsExitTraceActionEnterAndSelfTransitionIsWhole) {
  Probe probe(table_);
  EXPECT_EQ(probe.GetState(), 0u);
  EXPECT_EQ(probe.GetLastState(), 0u);
  CMessage ring(1, 0);
  probe.Poll(ring);
  probe.log.clear();
  CMessage again(3, 0);
  probe.Poll(again);
  EXPECT_EQ(probe.log, (std::vector<std::string>{"exit:ring", "trace:ring>ring", "action:ring",
                                                 "enter:ring"}));
  EXPECT_EQ(probe.GetState(), 1u);
  EXPECT_EQ(probe.GetLastState(), 1u);
}

TEST_F(FsmTest, UnmatchedMessageGoesToTheObjectAndKeepsBothStates) {
  Probe probe(table_);
  CMessage ring(1, 0);
  probe.Poll(ring);
  probe.log.clear();
  CMessage unknown(9, 0);
  EXPECT_FALSE(probe.Poll(unknown));  // the object's answer is returned
  EXPECT_EQ(probe.log, (std::vector<std::string>{"unexpected:9"}));
  EXPECT_EQ(probe.GetState(), 1u);
  EXPECT_EQ(probe.GetLastState(), 0u);
}

TEST_F(FsmTest, LookupsAtTheEdgesOfTheTable) {
  EXPECT_EQ(table_->GetState(kTableSize), nullptr);  // the extra slot
  EXPECT_EQ(table_->GetState(kTableSize + 1), nullptr);
  EXPECT_EQ(table_->GetState(5), nullptr);
  EXPECT_EQ(table_->GetStateName(5), "");
  EXPECT_EQ(table_->GetStateName(1), "ring");
  EXPECT_EQ(manager_.GetStateMachine("m"), nullptr);  // exact comparison
  EXPECT_EQ(table_->GetInitState(), 0u);
}

class Service : public fsm::CFsmService<CMessage, Probe> {
 public:
  explicit Service(const Table* table) : table_(table) {}
  Probe* PrehandleMessage(CMessage& msg) override {
    if (msg.GetID() == 7) return nullptr;
    object = std::make_unique<Probe>(table_);
    return object.get();
  }
  void PosthandleMessage(Probe*) override { ++posthandled; }
  bool OnUnexpectedEvent(CMessage&) override {
    ++unexpected;
    return false;
  }

  std::unique_ptr<Probe> object;
  int posthandled = 0;
  int unexpected = 0;

 private:
  const Table* table_;
};

TEST_F(FsmTest, ServiceHandsObjectlessMessagesToItselfWithoutPosthandling) {
  Service service(table_);
  CMessage lost(7, 0);
  EXPECT_FALSE(service.ProcessSMEvent(lost));
  EXPECT_EQ(service.unexpected, 1);
  EXPECT_EQ(service.posthandled, 0);
  CMessage unmatched(9, 0);
  service.ProcessSMEvent(unmatched);  // the object's own unexpected event, then posthandling
  EXPECT_EQ(service.posthandled, 1);
  EXPECT_EQ(service.object->log, (std::vector<std::string>{"unexpected:9"}));
}

TEST_F(FsmTest, ScriptFaultsStopTheProgramWithTheirCondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Table("X", 0, 0, 0), "size > 0");
  EXPECT_DEATH(
      {
        Manager manager;
        manager + new Table("X", 0, 0, 4) + new State(4, "beyond");
      },
      "pState->GetStateID\\(\\) < \\(uint32_f\\)m_TableSize");
  EXPECT_DEATH(
      {
        Manager manager;
        manager + new Table("X", 0, 0, 4) + new State(1, "a") + new State(1, "b");
      },
      "m_pStateTable\\[pState->GetStateID\\(\\)\\] == NULL");
  EXPECT_DEATH(
      {
        Manager manager;
        manager + new Table("X", 0, 0, 4) + new Table("X", 0, 0, 4);
      },
      "GetStateMachine");
  EXPECT_DEATH(
      {
        Manager manager;
        manager + new Rule(1, kAnyStatus, 0, nullptr);
      },
      "!m_MachineList.empty\\(\\)");
}

}  // namespace
