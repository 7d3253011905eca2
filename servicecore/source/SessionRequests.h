#pragma once

#include <cstdint>

// The session requests the core object sends on its own behalf: the login, the relogin, the
// logout and the confirmation of received message versions. Each builds its wire message,
// takes the client number (a nonzero value is used as it is, 0 is replaced by a new number and
// written back) and queues it on the service manager; it returns 0 when queued or an error code,
// and the answer comes later through the core's event table. The core creates its builder
// through a factory (SerphoneCoreEnvironment); without one, these requests are not available.
// Called on the client library's threads and on the service manager's threads.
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
};
