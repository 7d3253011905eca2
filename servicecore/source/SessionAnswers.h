#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ECserviceManage;
class IpSpeedTestInner;
class IpSpeedTestPolicy;
class LogUploadInner;
class LogUploadPolicy;
class MsgLiteInner;
class ResponseHandlers;

// The service manager's handlers of the answers and pushes that concern the account and the
// connection: the login (with its server orders, relogin token and push-confirmation interval),
// logout, device report, profile, user state, offline-call query, call back and type-70 answers;
// the kick-off and presence pushes and the server-control pushes (connector transfer, speed test,
// log order, server-address file update). Each takes the service manager and the parsed envelope,
// reports through the core's event table and returns the code it reported (171132 after a body
// that did not parse). They run on the response thread.

// Registers every handler below for its message type, answer or push.
void RegisterSessionAnswers(ResponseHandlers& handlers);

int onAsynlogin(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynloginout(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynReportDeviceDetail(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynSetPersonInfo(ECserviceManage& manager, const MsgLiteInner& envelope);
int onGetPersonInfo(ECserviceManage& manager, const MsgLiteInner& envelope);
int onGetUserState(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynQueryOfflineCall(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynMakeCallback(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPresenceAnswer(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPushKickOff(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPushPublishPresence(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPushLogUpload(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPushIpTransfer(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPushIpSpeedTest(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPushIpUpdate(ECserviceManage& manager, const MsgLiteInner& envelope);

// One measurement of a speed-test order: the arguments of serphone_core_ping_server.
struct SpeedTestOrder {
  static constexpr int kPolicyPool = 1;   // every connector of the address pool
  static constexpr int kPolicyGiven = 2;  // the host and port given

  int policy = kPolicyPool;
  int uploadPolicy = 2;
  std::string clientAddress;
  std::string host;
  int port = 0;
  int type = 1;
  int count = 10;
  int timeoutMs = -1;  // the speed test's own default
  int intervalMs = 1000;

  bool operator==(const SpeedTestOrder&) const = default;
};
// The login answer's order: its list decides (empty: the pool; else each entry with an address).
std::vector<SpeedTestOrder> SpeedTestOrdersOf(const IpSpeedTestPolicy& policy);
// The push's order: its `policytype` decides (2: the listed entries with an address, perhaps
// none; anything else: the pool).
std::vector<SpeedTestOrder> SpeedTestOrdersOf(const IpSpeedTestInner& push);

// A log order as slot 55 carries it: deadline in seconds since 1970, or -1 for none.
struct LogOrder {
  bool enable = false;
  int level = -1;
  int policy = -1;
  int64_t deadline = -1;

  bool operator==(const LogOrder&) const = default;
};
LogOrder LogOrderOf(const LogUploadPolicy& policy, int64_t nowSeconds);
LogOrder LogOrderOf(const LogUploadInner& push, int64_t nowSeconds);
