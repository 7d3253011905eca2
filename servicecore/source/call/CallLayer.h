#pragma once

#include "servicecore/source/call/CallActionInterface.h"

// Call-state-machine message ids with which the service manager reports a call-signalling
// request that failed: not sent, or cancelled by a login (Connector_Err); unanswered in time, or
// refused by the rate limit (Connector_Expired).
inline constexpr int kCallMsgConnectorErr = 32;
inline constexpr int kCallMsgConnectorExpired = 33;

// The call layer as the engine core owns it: its operations, plus the entry through which the
// service manager reports failed call-signalling requests. The core creates it through a factory
// (SerphoneCoreEnvironment) and destroys it with itself; without one the core runs with no call
// layer and the call functions answer as when no core exists.
class CallLayer : public CallActionInterface {
 public:
  // Queues a call message `msgId` for `callid` to the call layer's thread; returns at once.
  // Called on the service manager's threads.
  virtual void PostCallMsg(const char* callid, int msgId) = 0;
  // Stops the call layer's thread for good; the core calls it before the transport closes the
  // wake-up pipes the thread sleeps on. Later events are not processed.
  virtual void StopCallEventThread() {}
};
