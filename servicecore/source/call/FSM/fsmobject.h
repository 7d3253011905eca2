#pragma once

#include "servicecore/source/call/FSM/fsmscriptcode.h"

// The objects that step through a machine of a script, and the service that owns the script and
// finds the object of each message. Same threading rules as fsmscriptcode.h.
namespace fsm {

// Anything that can be polled with a message.
template <class M>
class CObject {
 public:
  explicit CObject(uint32_f objectId) : objectId_(objectId) {}
  virtual ~CObject() = default;
  virtual bool Poll(M& /*message*/) { return true; }

  uint32_f GetObjectID() const { return objectId_; }

 private:
  uint32_f objectId_;
};

// An object running on one machine: its current state and the state before its latest transition.
template <class M>
class CFsmObject : public CObject<M> {
 public:
  // Starts in the machine's initial state; the machine must outlive the object.
  CFsmObject(uint32_f objectId, const CScriptTable<M>* machine)
      : CObject<M>(objectId), m_pStateMachine(machine) {
    Require(m_pStateMachine != nullptr, "m_pStateMachine");
    current_ = last_ = m_pStateMachine->GetInitState();
  }

  // One step: the first rule of the current state for the message; without one the message goes
  // to OnUnexpectedEvent and the state stays. With one: exit (still in the old state), trace,
  // the rule's action, the state change, enter (in the new state); a rule back to the same state
  // is a full transition.
  bool Poll(M& message) override {
    Require(m_pStateMachine != nullptr, "m_pStateMachine");
    const CScriptState<M>* pCurState = m_pStateMachine->GetState(current_);
    Require(pCurState != nullptr, "pCurState");
    const CScriptRule<M>* rule = pCurState->GetRule(message.GetID(), message.GetStatus());
    if (!rule) return OnUnexpectedEvent(message);
    const CScriptState<M>* pNextState = m_pStateMachine->GetState(rule->GetNextState());
    Require(pNextState != nullptr, "pNextState");
    OnStateExit(message);
    TraceTransition(message.GetID(), message.GetStatus(), pCurState->GetStateName(),
                    pNextState->GetStateName());
    rule->OnShift(this, message);
    last_ = current_;
    current_ = pNextState->GetStateID();
    OnStateEnter(message);
    return true;
  }
  virtual bool OnUnexpectedEvent(M& /*message*/) { return true; }
  virtual bool OnStateExit(M& /*message*/) { return false; }
  virtual bool OnStateEnter(M& /*message*/) { return false; }
  virtual void ReservedHook(uint32_f) {}
  virtual void TraceTransition(uint32_f /*msgId*/, uint32_f /*status*/,
                               const std::string& /*oldState*/, const std::string& /*newState*/) {}

  uint32_f GetState() const { return current_; }
  void SetState(uint32_f state) { current_ = state; }
  uint32_f GetLastState() const { return last_; }
  std::string GetStateName() const { return m_pStateMachine->GetStateName(current_); }
  const CScriptTable<M>* GetStateMachine() const { return m_pStateMachine; }

 private:
  const CScriptTable<M>* m_pStateMachine;
  uint32_f current_ = 0;
  uint32_f last_ = 0;
};

// The owner of a script and of the objects stepping through it.
template <class M, class O>
class CFsmService {
 public:
  virtual ~CFsmService() = default;

  // Finds or creates the object of the message; null when there is none.
  virtual O* PrehandleMessage(M& message) = 0;
  // Called after every poll with the polled object; the place to delete finished objects.
  virtual void PosthandleMessage(O* object) = 0;
  // A message for which no object exists.
  virtual bool OnUnexpectedEvent(M& /*message*/) { return true; }
  virtual void LoadScript() {}

  bool ProcessSMEvent(M& message) {
    O* object = PrehandleMessage(message);
    if (!object) return OnUnexpectedEvent(message);
    const bool result = object->Poll(message);
    PosthandleMessage(object);  // may delete the object
    return result;
  }

 protected:
  CScriptManager<M> m_ScriptManager;
};

}  // namespace fsm
