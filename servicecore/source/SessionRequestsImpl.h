#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "servicecore/source/SessionRequests.h"

class ECserviceManage;
namespace google::protobuf {
class MessageLite;
}

// The service manager's request builders for the session and for messaging (SessionRequests
// gives the contract; each operation below names its own refusals). Creating one through
// `Create` also registers the answer and push handlers of these message types on the service
// manager, so that the core gets both halves from one factory.
//
// Refusals: 171130 a required argument is absent or empty (or no optional one was given, or the
// desk event is not 1, 2 or 3); 171132 the body or the envelope did not serialise; 171133 the
// login signature cannot be made; 171143 a first login while another login is pending; 171146 a
// user-state query within 3 seconds of the last one that went out. Nothing is queued then.
//
// Threads: any; several callers at once. Each call uses only its own messages; client numbers
// and queues are the service manager's, under its locks; the saved login is read and written
// through the service manager.
class SessionRequestsImpl final : public SessionRequests {
 public:
  // The login kinds of the client library; 2 is the relogin with a token.
  static constexpr uint32_t kAuthTypeSignature = 1;
  static constexpr uint32_t kAuthTypeToken = 2;
  static constexpr uint32_t kAuthTypePassword = 3;
  static constexpr uint32_t kAuthTypeOwnSignature = 4;  // travels as 1
  static constexpr uint32_t kNetworkOtherCode = 6;      // sent in place of "no network"
  static constexpr int64_t kUserStateSpacingSeconds = 3;
  static constexpr size_t kSignatureInputMax = 255;

  explicit SessionRequestsImpl(ECserviceManage& manager);

  // The production factory: the builders plus their answer and push handlers.
  static std::unique_ptr<SessionRequests> Create(ECserviceManage& manager);

  // The login signature: the local time as 14 digits into `timestamp`, and the upper-case hex MD5
  // of application id + user name + timestamp + token into `signature`. 0, or 171130 when a text
  // is absent or empty or the joined text would exceed kSignatureInputMax characters.
  static int MakeLoginSig(const char* userName, const char* token, const char* appId,
                          int64_t nowSeconds, std::string* timestamp, std::string* signature);

  // SessionRequests
  int Asynlogin(unsigned int* clientNo, const char* userName, const char* token, const char* appId,
                uint32_t authType, uint32_t device, bool save, const char* imei,
                uint32_t networkType, uint32_t mode, const char* timestamp) override;
  int AsynRelogin(unsigned int* clientNo, uint32_t networkType) override;
  int Asynlogout(unsigned int* clientNo) override;
  int AsynConfirmPushMessageVer(unsigned int* clientNo, uint64_t version) override;
  int AsynReportDeviceDetail(unsigned int* clientNo, const char* deviceAgent, const char* macAddr,
                             const char* imsi, const char* phoneNumber, const char* deviceToken,
                             int latitude, int longitude) override;
  int AsynReportDeviceToken(unsigned int* clientNo, const char* deviceToken) override;
  int AsynSetPersonInfo(unsigned int* clientNo, const char* nickname, int sex, const char* birth,
                        const char* sign) override;
  int AsynGetPersonInfo(unsigned int* clientNo, const char* account) override;
  int AsynGetUserState(unsigned int* clientNo, const char* account) override;
  int AsyncSendMessage(unsigned int* clientNo, uint32_t msgType, const char* content,
                       const char* receiver, const char* userData, const char* msgId) override;
  int AsynSendMcmMessage(unsigned int* clientNo, uint32_t event, const char* account,
                         const char* content) override;
  int AsynSyncMessage(unsigned int* clientNo, const char* version) override;
  int AsynDeleteReadMessage(unsigned int* clientNo, const char* version,
                            const char* msgId) override;
  int AsynQueryOfflineCall(unsigned int* clientNo, const char* callid) override;
  int AsynMakeCallback(unsigned int* clientNo, const char* caller, const char* called,
                       const char* callerDisplay, const char* calledDisplay) override;

  // The generic queueing of a serialised body: the client number by the usual rule (or, for
  // SendProtoDataWithClientNo, as given), the envelope with the body unchanged, queued at the
  // back. 0 or 171132.
  int PutProtoDataRequest(unsigned int* clientNo, uint32_t type, const unsigned char* body,
                          int length);
  int SendProtoDataWithClientNo(unsigned int clientNo, uint32_t type, const unsigned char* body,
                                int length);

 private:
  enum class Placement { kFront, kBack };
  struct EnvelopeExtras {
    bool encipher = false;
    const char* encipherLogName = "";
    std::string token;  // the relogin token, when the envelope carries one
  };

  // Steps 2 to 5 of every builder: the body serialised (171132 before any number is taken),
  // the client number, the envelope around the body, queued. 0 or 171132.
  int queueMessage(unsigned int* clientNo, uint32_t type,
                   const google::protobuf::MessageLite& message, Placement placement,
                   const EnvelopeExtras& extras);
  int queueMessage(unsigned int* clientNo, uint32_t type,
                   const google::protobuf::MessageLite& message, Placement placement) {
    return queueMessage(clientNo, type, message, placement, EnvelopeExtras());
  }
  int queueBytes(unsigned int* clientNo, uint32_t type, const unsigned char* body, int length,
                 Placement placement, const EnvelopeExtras& extras);
  bool encryptionOn();

  ECserviceManage& manager_;
  static constexpr int64_t kNoUserStateQuery = std::numeric_limits<int64_t>::min();
  // Monotonic seconds of the last user-state query that went out; kNoUserStateQuery before the
  // first.
  std::atomic<int64_t> lastUserStateQuery_{kNoUserStateQuery};
};
