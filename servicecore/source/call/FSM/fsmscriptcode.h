#pragma once

#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

// A small table-driven state machine: a script is a set of named machines, a machine a table of
// states indexed by state id, a state an ordered list of rules "on message id X (with status Y)
// go to state Z, optionally running an action". Objects that step through a machine are in
// fsmobject.h.
//
// No threads, locks or timers: a script is built once and then only read; building and stepping
// happen on one thread (or under the owner's lock). Script faults (a null part, a duplicate
// machine or state, a state id outside the table) are programming errors and stop the program
// with the failed condition's text, in every build.
namespace fsm {

using uint32_f = unsigned long;

// The "any status" value of a rule.
inline constexpr uint32_f kAnyStatus = 0xFFFFFFFF;

// Stops the program when a script or its user is wrong: prints the source place and the condition.
inline void Require(bool condition, const char* text, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
  std::abort();
}

// A message: its id, and a status that qualifies it (for calls a reason or cause code).
class CMessage {
 public:
  CMessage(uint32_f id = 0, uint32_f status = 0) : id_(id), status_(status) {}
  virtual ~CMessage() = default;
  CMessage(const CMessage&) = default;
  CMessage& operator=(const CMessage&) = default;

  uint32_f GetID() const { return id_; }
  uint32_f GetStatus() const { return status_; }
  void SetID(uint32_f id) { id_ = id; }
  void SetStatus(uint32_f status) { status_ = status; }

 private:
  uint32_f id_;
  uint32_f status_;
};

template <class M>
class CObject;

// An action of a rule: a member function of the polled object taking the message. May be null.
template <class M>
using RuleAction = bool (CObject<M>::*)(M& message);

// One transition: on `message id` with a matching status, go to `next state`.
template <class M>
class CScriptRule {
 public:
  CScriptRule(uint32_f msgId, uint32_f status, uint32_f nextState, RuleAction<M> action)
      : msgId_(msgId),
        status_(status),
        statusLow_(status),
        statusHigh_(status),
        action_(action),
        nextState_(nextState) {}

  // The message id matches and the rule takes any status, this status or a range holding it.
  bool IsMatched(uint32_f msgId, uint32_f status) const {
    if (msgId != msgId_) return false;
    return status_ == kAnyStatus || status == status_ ||
           (statusLow_ <= status && status <= statusHigh_);
  }
  uint32_f GetNextState() const { return nextState_; }
  // Runs the action on `object`; false when the rule has none.
  bool OnShift(CObject<M>* object, M& message) const {
    Require(object != nullptr, "object");
    if (!action_) return false;
    return (object->*action_)(message);
  }

 private:
  uint32_f msgId_;
  uint32_f status_;
  uint32_f statusLow_;
  uint32_f statusHigh_;
  RuleAction<M> action_;
  uint32_f nextState_;
};

// One state with its rules in the order they were added. The two handlers are kept and never
// called: entry and exit behaviour belongs to the object.
template <class M>
class CScriptState {
 public:
  CScriptState(uint32_f stateId, const std::string& name, RuleAction<M> first = nullptr,
               RuleAction<M> second = nullptr)
      : id_(stateId), name_(name), first_(first), second_(second) {}

  void AddRule(CScriptRule<M>* rule) {
    Require(rule != nullptr, "pRule");
    rules_.emplace_back(rule);
  }
  // The first rule, in insertion order, that matches; null when none does.
  const CScriptRule<M>* GetRule(uint32_f msgId, uint32_f status) const {
    for (const auto& rule : rules_) {
      if (rule->IsMatched(msgId, status)) return rule.get();
    }
    return nullptr;
  }
  uint32_f GetStateID() const { return id_; }
  const std::string& GetStateName() const { return name_; }
  const std::vector<std::unique_ptr<CScriptRule<M>>>& rules() const { return rules_; }

 private:
  uint32_f id_;
  std::string name_;
  RuleAction<M> first_;
  RuleAction<M> second_;
  std::vector<std::unique_ptr<CScriptRule<M>>> rules_;
};

// One machine: its states, indexed by state id for direct lookup.
template <class M>
class CScriptTable {
 public:
  CScriptTable(const std::string& name, uint32_f initState, uint32_f secondNumber, int tableSize)
      : m_TableSize(tableSize), initState_(initState), second_(secondNumber), name_(name) {
    Require(tableSize > 0, "size > 0");
    m_pStateTable.assign(static_cast<size_t>(tableSize) + 1, nullptr);
  }

  void AddState(CScriptState<M>* state) {
    Require(state != nullptr, "pState");
    Require(state->GetStateID() < (uint32_f)m_TableSize,
            "pState->GetStateID() < (uint32_f)m_TableSize");
    Require(m_pStateTable[state->GetStateID()] == nullptr,
            "m_pStateTable[pState->GetStateID()] == NULL");
    m_StateList.emplace_back(state);
    m_pStateTable[state->GetStateID()] = state;
  }
  void AddRule(CScriptRule<M>* rule) {
    Require(!m_StateList.empty(), "!m_StateList.empty()");
    m_StateList.back()->AddRule(rule);
  }

  // The state of `id`; null above the table or for an id never added.
  const CScriptState<M>* GetState(uint32_f id) const {
    if (id > static_cast<uint32_f>(m_TableSize)) return nullptr;
    return m_pStateTable[id];
  }
  std::string GetStateName(uint32_f id) const {
    const CScriptState<M>* state = GetState(id);
    return state ? state->GetStateName() : std::string();
  }
  const std::string& GetMachineName() const { return name_; }
  uint32_f GetInitState() const { return initState_; }
  const std::list<std::unique_ptr<CScriptState<M>>>& states() const { return m_StateList; }

 private:
  std::list<std::unique_ptr<CScriptState<M>>> m_StateList;
  std::vector<CScriptState<M>*> m_pStateTable;  // m_TableSize + 1 slots, not owning
  int m_TableSize;
  uint32_f initState_;
  uint32_f second_;  // kept with the table; nothing reads it
  std::string name_;
};

// A script: its machines in the order they were added. Owns everything below it.
template <class M>
class CScriptManager {
 public:
  void AddMachine(CScriptTable<M>* machine) {
    Require(machine != nullptr, "pMachine");
    Require(GetStateMachine(machine->GetMachineName()) == nullptr,
            "GetStateMachine(pMachine->GetMachineName()) == NULL");
    m_MachineList.emplace_back(machine);
  }
  void AddState(CScriptState<M>* state) {
    Require(!m_MachineList.empty(), "!m_MachineList.empty()");
    m_MachineList.back()->AddState(state);
  }
  void AddRule(CScriptRule<M>* rule) {
    Require(!m_MachineList.empty(), "!m_MachineList.empty()");
    m_MachineList.back()->AddRule(rule);
  }
  // The first machine named exactly `name`; null when none is.
  CScriptTable<M>* GetStateMachine(const std::string& name) const {
    for (const auto& machine : m_MachineList) {
      if (machine->GetMachineName() == name) return machine.get();
    }
    return nullptr;
  }

 private:
  std::list<std::unique_ptr<CScriptTable<M>>> m_MachineList;
};

// The script chain: manager + new machine + new state + new rule + ...; each part belongs to the
// one written just before it.
template <class M>
CScriptManager<M>& operator+(CScriptManager<M>& manager, CScriptTable<M>* machine) {
  Require(machine != nullptr, "pMachine");
  manager.AddMachine(machine);
  return manager;
}
template <class M>
CScriptManager<M>& operator+(CScriptManager<M>& manager, CScriptState<M>* state) {
  Require(state != nullptr, "pState");
  manager.AddState(state);
  return manager;
}
template <class M>
CScriptManager<M>& operator+(CScriptManager<M>& manager, CScriptRule<M>* rule) {
  Require(rule != nullptr, "pRule");
  manager.AddRule(rule);
  return manager;
}

}  // namespace fsm
