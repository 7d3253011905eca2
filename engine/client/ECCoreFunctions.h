#pragma once

#include <cstdint>

struct ClientCallbackInterface;

// The engine core's flat functions that the client library calls, as one table of function
// pointers with the core's own signatures. The table in force is the real core's unless a test
// fixture installs another (a fake core, engine/client/testing/FakeCore.h) for its scope; every
// call of the client library goes through `ECCore()`.
//
// Later parts of the client library add the functions they call at the end of the table and in
// `ECRealCore`.
struct ECCoreFunctions {
  // Life cycle and settings.
  int (*initialize)(const ClientCallbackInterface* callbacks);
  int (*unInitialize)();
  const char* (*getVersion)();
  int (*isVoipEnabled)();
  int (*setEncryptEnabled)(bool enable);
  int (*setServerAddressFile)(const char* path, const char* version, int sandbox);
  int (*setServiceIp)(const char* softVersion, const char* connectorHost, int connectorPort,
                      const char* fileServerHost, int fileServerPort);
  void (*setNetworkType)(int networkType, int subtype, const char* ip, const char* netId,
                         bool forceReconnect);
  void (*enterBackground)();
  void (*setPrivateCloud)(const char* companyId, const char* companyPwd);
  void (*setLogInfo)(bool enable, const char* logFileName, int level, const char* logFileName2,
                     const char* logFileName3, int uploadPolicy, int64_t uploadDeadline);
  int (*encrypt)(char* out, int outSize, const char* in, const char* key);

  // Session, environment, profile and presence.
  int (*login)(unsigned int* clientNo, const char* userName, const char* token, const char* appId,
               int deviceType, const char* deviceId, int networkType, int mode, int authType,
               const char* timestamp);
  int (*logout)(unsigned int* clientNo);
  int (*reportDeviceDetail)(unsigned int* clientNo, const char* deviceAgent, const char* macAddr,
                            const char* imsi, const char* phoneNumber, const char* deviceToken,
                            int latitude, int longitude);
  int (*reportDeviceToken)(unsigned int* clientNo, const char* deviceToken);
  int (*setPersonInfo)(unsigned int* clientNo, const char* nickname, int sex, const char* birth,
                       const char* sign);
  int (*getPersonInfo)(unsigned int* clientNo, const char* account);
  int (*getUserState)(unsigned int* clientNo, const char* account);
  int (*queryOfflineCall)(unsigned int* clientNo, const char* callid);

  // Messages, downloads and the desk.
  int (*sendTextMessage)(unsigned int* clientNo, int msgType, const char* receiver,
                         const char* text, const char* userData);
  int (*sendMcmMessage)(unsigned int* clientNo, int deskEvent, const char* account,
                        const char* content);
  int (*syncMessage)(unsigned int* clientNo, const char* version);
  int (*deleteReadMessage)(unsigned int* clientNo, const char* version);
  int (*sendMediaMessage)(unsigned int* clientNo, const char* fileurl, const char* uuid,
                          const char* companyId, const char* companyPwd, const char* fileName,
                          const char* receiver, const char* msgDomain, int msgType, int offset,
                          int mcmType, const char* linkerid);
  int (*downloadMediaMessage)(unsigned int* clientNo, const char* fileurl, const char* uuid,
                              const char* fileName, int offset, int msgType);
};

// The table in force. Any thread.
const ECCoreFunctions& ECCore();
// The real core's functions.
const ECCoreFunctions& ECRealCore();
// Puts `table` in force (nullptr: the real core again); the caller keeps it alive while it is.
// For a test fixture's fake core, or a program whose table wraps the real core's functions;
// never while the client library is running.
void ECInstallCoreFunctions(const ECCoreFunctions* table);
