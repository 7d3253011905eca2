#pragma once

#include <cstdint>

#include "servicecore/source/ECErrors.h"

// The session and messaging requests of the service manager: the login, the relogin, the logout
// and the confirmation of received message versions, which the core object sends on its own
// behalf, and the requests of the flat call interface (device and profile reports, profile and
// user-state queries, instant and desk messages, sync, read-message deletion, the offline-call
// query and the call back). Each checks its arguments, builds its wire message, takes the client
// number (a nonzero value is used as it is, 0 is replaced by a new number and written back) and
// queues it on the service manager; it returns 0 when queued or an error code, and the answer
// comes later through the core's event table under that client number. Texts are
// zero-terminated; a null text counts as absent.
//
// The core creates its builder through a factory (SerphoneCoreEnvironment); the production one is
// SessionRequestsImpl. Called on the client library's threads and on the service manager's
// threads.
class SessionRequests {
 public:
  virtual ~SessionRequests() = default;

  virtual int Asynlogin(unsigned int* clientNo, const char* userName, const char* token,
                        const char* appId, uint32_t authType, uint32_t device, bool save,
                        const char* imei, uint32_t networkType, uint32_t mode,
                        const char* timestamp) = 0;
  virtual int AsynRelogin(unsigned int* clientNo, uint32_t networkType) = 0;
  virtual int Asynlogout(unsigned int* clientNo) = 0;
  virtual int AsynConfirmPushMessageVer(unsigned int* clientNo, uint64_t version) = 0;

  // The requests of the flat call interface. A builder that does not offer them (a test's
  // stand-in) answers as when no core exists.
  virtual int AsynReportDeviceDetail(unsigned int* /*clientNo*/, const char* /*deviceAgent*/,
                                     const char* /*macAddr*/, const char* /*imsi*/,
                                     const char* /*phoneNumber*/, const char* /*deviceToken*/,
                                     int /*latitude*/, int /*longitude*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynReportDeviceToken(unsigned int* /*clientNo*/, const char* /*deviceToken*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynSetPersonInfo(unsigned int* /*clientNo*/, const char* /*nickname*/, int /*sex*/,
                                const char* /*birth*/, const char* /*sign*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynGetPersonInfo(unsigned int* /*clientNo*/, const char* /*account*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynGetUserState(unsigned int* /*clientNo*/, const char* /*account*/) {
    return kErrCoreNotInitialized;
  }
  // `msgId`, when given, names the message to the server (SendMsgInner's msgid): a resend of a
  // message under the same id is the same message.
  virtual int AsyncSendMessage(unsigned int* /*clientNo*/, uint32_t /*msgType*/,
                               const char* /*content*/, const char* /*receiver*/,
                               const char* /*userData*/, const char* /*msgId*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynSendMcmMessage(unsigned int* /*clientNo*/, uint32_t /*event*/,
                                 const char* /*account*/, const char* /*content*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynSyncMessage(unsigned int* /*clientNo*/, const char* /*version*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynDeleteReadMessage(unsigned int* /*clientNo*/, const char* /*version*/,
                                    const char* /*msgId*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynQueryOfflineCall(unsigned int* /*clientNo*/, const char* /*callid*/) {
    return kErrCoreNotInitialized;
  }
  virtual int AsynMakeCallback(unsigned int* /*clientNo*/, const char* /*caller*/,
                               const char* /*called*/, const char* /*callerDisplay*/,
                               const char* /*calledDisplay*/) {
    return kErrCoreNotInitialized;
  }
};
