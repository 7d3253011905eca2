#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

class ECserviceManage;
class MsgLiteInner;

// The routing tables of the response thread: one handler per message type for answers (envelopes
// with a client number) and one for pushes (without). A handler reads the envelope, reports
// through the core's event table and returns the code it reported. Handlers are registered by
// the modules that own the message types; a type without a handler is not routed. Registration
// from any thread; lookups on the response thread.
class ResponseHandlers {
 public:
  using Handler = std::function<int(ECserviceManage& manager, const MsgLiteInner& envelope)>;

  void setAnswerHandler(uint32_t type, Handler handler);
  void setPushHandler(uint32_t type, Handler handler);

  // The handler of `type`, or an empty function. A copy, so that it runs without the lock.
  Handler answerHandler(uint32_t type) const;
  Handler pushHandler(uint32_t type) const;

 private:
  mutable std::mutex handlersLock_;
  std::map<uint32_t, Handler> answers_;  // Guarded by handlersLock_.
  std::map<uint32_t, Handler> pushes_;   // Guarded by handlersLock_.
};
