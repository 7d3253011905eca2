/*
 * Turns each request's arguments, or the saved login, into a protobuf body, seals it in an
 * envelope and puts the result on the service manager's queue. The request methods check their
 * arguments first and then reach queueBytes, mostly through queueMessage, where the client number
 * is settled and the size is checked. Login, relogin and push confirmation go to the front of the
 * queue, the other requests to the back. Asynlogin writes the saved login, which relogin, logout
 * and the device report read later, so a login has to be saved before those have anything to work
 * with. A return of 0 means queued, not answered.
 */
#include "servicecore/source/SessionRequestsImpl.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "servicecore/source/AuthStateRules.h"
#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/call/CallBackAction.pb.h"
#include "servicecore/source/ECprotobuf/call/QueryOfflineCall.pb.h"
#include "servicecore/source/ECprotobuf/login/AppleDeviceToken.pb.h"
#include "servicecore/source/ECprotobuf/login/ConfirmMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/DeleteReadMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/DeviceDetail.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserState.pb.h"
#include "servicecore/source/ECprotobuf/login/Logout.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/QueryPersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/EnvelopeBody.h"
#include "servicecore/source/MD5.h"
#include "servicecore/source/MessageAnswers.h"
#include "servicecore/source/MessageContent.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/SessionAnswers.h"
#include "servicecore/source/call/CallLayer.h"
#include "tcp/ectcp/source/TcpReceiveBuffer.h"

namespace {

constexpr uint32_t kTextMsgType = 1;  // left out on the wire: an absent kind reads as text
constexpr uint32_t kDeskEventStart = 1;
constexpr uint32_t kDeskEventFinish = 2;
constexpr uint32_t kDeskEventText = 3;
constexpr uint32_t kDeskTextMsgType = 1;
// 14 digits of local time; room for what snprintf could write with out-of-range fields.
constexpr size_t kTimestampBuffer = 72;

// An empty text counts as absent here, just like null. Methods that test the bare pointer instead
// treat "" as a value.
bool given(const char* text) { return text && *text; }
// Passing a null pointer to a %s format is undefined, so texts that may be null go through this
// before logging.
const char* orEmpty(const char* text) { return text ? text : ""; }

// Takes at most `limit` bytes and looks no further than that for the terminator. `text` must not
// be null.
std::string cut(const char* text, size_t limit) { return std::string(text, strnlen(text, limit)); }

// Serialises `message` length-delimited into `body`; false when it does not serialise.
bool serialise(const google::protobuf::MessageLite& message, ProtoBuffer* body) {
  return SerializeToProtoBuffer(body, &message) == 0;
}

// Replaces an unspecified network type, 0, with the code for other networks; any other value is
// sent unchanged.
uint32_t networkCode(uint32_t networkType) {
  return networkType == 0 ? SessionRequestsImpl::kNetworkOtherCode : networkType;
}

// The fields every login and credentialed relogin carries besides its credentials.
void setLoginFields(UserAuthInner& login, const SavedLogin& saved, const std::string& version) {
  login.set_imei(saved.imei);
  login.set_sdkversion(version);
  login.set_appid(saved.appId);
  login.set_device(saved.device);
  login.set_username(saved.userName);
  login.set_mode(saved.loginMode);
}

// The two queries about an account go out through the generic queueing; any failure there is
// reported as the body's.
template <typename Query>
int putAccountQuery(SessionRequestsImpl& requests, unsigned int* clientNo, uint32_t type,
                    const char* account) {
  // Works for any message type with a useracc field. The account must not be null; both callers
  // have already refused an empty one.
  Query query;
  query.set_useracc(account);
  ProtoBuffer body;
  if (!serialise(query, &body)) return kErrServiceManageProtoData;
  // Even a request that is too large comes back as kErrServiceManageProtoData, so a caller cannot
  // tell the causes apart.
  return requests.PutProtoDataRequest(clientNo, type, body.data.get(), body.length) == 0
             ? 0
             : kErrServiceManageProtoData;
}

}  // namespace

SessionRequestsImpl::SessionRequestsImpl(ECserviceManage& manager) : manager_(manager) {}

// Registers the answer handlers before the object exists, so they are in place before the first
// request can be queued. An object built directly through the constructor does not register them.
std::unique_ptr<SessionRequests> SessionRequestsImpl::Create(ECserviceManage& manager) {
  RegisterSessionAnswers(manager.handlers());
  RegisterMessageAnswers(manager.handlers());
  return std::make_unique<SessionRequestsImpl>(manager);
}

// Reads the core's flag at each call, so a change applies to the next message that is queued.
// Without a core the answer is false.
bool SessionRequestsImpl::encryptionOn() {
  SerphoneCore* core = manager_.owner().core();
  return core && core->m_bEncrypt.load();
}

// Serialises the message and hands the bytes to queueBytes. If serialising fails here, the client
// number has not been touched yet.
int SessionRequestsImpl::queueMessage(unsigned int* clientNo, uint32_t type,
                                      const google::protobuf::MessageLite& message,
                                      Placement placement, const EnvelopeExtras& extras) {
  ProtoBuffer body;
  if (!serialise(message, &body)) return kErrServiceManageProtoData;
  return queueBytes(clientNo, type, body.data.get(), body.length, placement, extras);
}

// The common end of the request methods: settles the client number, seals the body, checks the
// size and queues the serialised envelope. `clientNo` must point to a valid number, as it is read
// and perhaps written without a null check.
int SessionRequestsImpl::queueBytes(unsigned int* clientNo, uint32_t type,
                                    const unsigned char* body, int length, Placement placement,
                                    const EnvelopeExtras& extras) {
  // A new number is written back at once, before the size check. A caller that passed 0 can
  // therefore find a number there even when an error is returned.
  if (*clientNo == 0) *clientNo = manager_.NewProtoClientNo();
  MsgLiteInner envelope;
  envelope.set_prototype(type);
  // A negative length is treated as an empty body. Sealing comes before the size check because the
  // limit applies to the finished envelope, with its type, client number, token and body as
  // sealed.
  SealEnvelopeBody(envelope, body, length > 0 ? length : 0, extras.encipher,
                   extras.encipherLogName);
  envelope.set_protoclientno(*clientNo);
  // The token field stays absent unless the extras carry one, which among the requests here is the
  // case for a relogin by token.
  if (!extras.token.empty()) envelope.set_prototoken(extras.token);
  // The connector drops a link that carries a larger frame: such a request cannot be sent.
  if (envelope.ByteSizeLong() > static_cast<size_t>(kMaxFrameBody)) {
    SERPHONE_LOG("request too large for the link,prototype=%u,protoclientno=%u,size=%zu\n", type,
                 *clientNo, envelope.ByteSizeLong());
    // Nothing has been queued at this point, so no answer will follow under this client number.
    return kErrServiceManageRequestTooLarge;
  }
  ProtoBuffer bytes;
  if (!serialise(envelope, &bytes)) return kErrServiceManageProtoData;

  // The record repeats the client number and the type beside the bytes, so the queue's users need
  // not parse the envelope to learn them.
  ReqMessage record;
  record.SetData(bytes.data.get(), bytes.length);
  record.protoclientno = static_cast<int>(envelope.protoclientno());
  record.prototype = envelope.prototype();
  // Front placement puts a request ahead of those already waiting, for instance a login before
  // messages that need a session.
  if (placement == Placement::kFront) {
    manager_.PutReqMessageFront(record);
  } else {
    manager_.PutReqMessage(record);
  }
  return 0;
}

// Queues a body that the caller has already serialised, at the back and with default extras, so
// without a token. A number made for 0 is written back to the caller.
int SessionRequestsImpl::PutProtoDataRequest(unsigned int* clientNo, uint32_t type,
                                             const unsigned char* body, int length) {
  return queueBytes(clientNo, type, body, length, Placement::kBack, EnvelopeExtras());
}

// Takes the number by value: if it is 0, the envelope gets a new number but the caller does not
// learn which. Use PutProtoDataRequest when the answer must be matched.
int SessionRequestsImpl::SendProtoDataWithClientNo(unsigned int clientNo, uint32_t type,
                                                   const unsigned char* body, int length) {
  return queueBytes(&clientNo, type, body, length, Placement::kBack, EnvelopeExtras());
}

// --- Login, relogin, logout

int SessionRequestsImpl::MakeLoginSig(const char* userName, const char* token, const char* appId,
                                      int64_t nowSeconds, std::string* timestamp,
                                      std::string* signature) {
  // The signature is the upper-case MD5 hex digest of app id, user name, timestamp and token,
  // joined without separators in that order. The same timestamp must travel with the login, since
  // it is part of the digest's input.
  if (!given(userName) || !given(token) || !given(appId)) {
    return kErrServiceManageInvalidArgument;
  }
  const time_t now = static_cast<time_t>(nowSeconds);
  std::tm local{};
  // localtime_r fills a caller-owned struct, while localtime shares a static one, which matters
  // because requests come from several threads.
  localtime_r(&now, &local);
  char digits[kTimestampBuffer];
  // Years count from 1900 and months from 0 in std::tm, hence the additions: January is stored as
  // 0 and written as "01". Padding keeps each field at full width, so 7:08:09 ends the text with
  // "070809".
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string joined = std::string(appId) + userName + digits + token;
  // The limit covers the joined text, not each part. Both outputs are written after this check, so
  // a failed call leaves them as they were.
  if (joined.size() > kSignatureInputMax) return kErrServiceManageInvalidArgument;
  *timestamp = digits;
  *signature = MD5(joined).MD5HexDigest(/*upper=*/true);
  return 0;
}

// Checks the arguments, refuses a second first-mode login while one is pending, saves the login if
// asked, and then builds and queues the request. Saving happens before signing and queueing, so
// the saved values stay even if one of those steps fails.
int SessionRequestsImpl::Asynlogin(unsigned int* clientNo, const char* userName, const char* token,
                                   const char* appId, uint32_t authType, uint32_t device, bool save,
                                   const char* imei, uint32_t networkType, uint32_t mode,
                                   const char* timestamp) {
  // The credential is never logged.
  SERPHONE_LOG(
      "Asynlogin,tcpMsgIdOut=%u,userName=%s,token=%s,appId=%s, authType=%d,device=%d,save=%d,"
      "imei=%s,networkType=%d,mode=%d,timestamp=%s\n",
      *clientNo, orEmpty(userName), given(token) ? "<hidden>" : "", orEmpty(appId),
      static_cast<int>(authType), static_cast<int>(device), save ? 1 : 0, orEmpty(imei),
      static_cast<int>(networkType), static_cast<int>(mode), orEmpty(timestamp));
  // The device's imei is required for every login. The timestamp is required just for a signature
  // the caller made itself, because that signature was computed over it.
  if (!given(userName) || !given(token) || !given(appId) || !given(imei) ||
      (authType == kAuthTypeOwnSignature && !given(timestamp))) {
    return kErrServiceManageInvalidArgument;
  }
  // A first login is refused while a user-auth request is still in the time-out check. Relogins
  // use the same message type, so a pending one counts too. Other modes skip this test.
  if (mode == kLoginModeFirst) {
    int pendingLogins = 0;
    manager_.CountTimeOutCheckByType(kMsgTypeUserAuth, &pendingLogins);
    if (pendingLogins > 0) return kErrServiceManageLoginPending;
  }

  // Starts from the current saved login so that fields not set below keep their values. Without
  // `save` this copy is not written back, and later relogins go on using the earlier login.
  SavedLogin saved = manager_.savedLogin();
  if (save) {
    // The limits apply to the saved copies. The wire message further down takes the arguments at
    // full length.
    saved.userName = cut(userName, SavedLogin::kUserNameMax);
    // The call layer may not exist. When it does, it gets the cut name, the same one that is
    // saved.
    if (CallLayer* callLayer = manager_.owner().callLayer()) {
      callLayer->setSelfAccount(saved.userName.c_str());
      callLayer->setSelfDisplayNumber(saved.userName.c_str());
    }
    saved.token = cut(token, SavedLogin::kTokenMax);
    // A missing timestamp is stored as an empty text, replacing one left from an earlier login.
    saved.timestamp = given(timestamp) ? cut(timestamp, SavedLogin::kTimestampMax) : "";
    saved.appId = cut(appId, SavedLogin::kAppIdMax);
    saved.imei = cut(imei, SavedLogin::kImeiMax);
    saved.device = device;
    saved.authType = authType;
    saved.loginMode = mode;
    manager_.setSavedLogin(saved);
  }

  UserAuthInner login;
  // Set first as given, then overwritten in the own-signature branch. A type that matches none of
  // the branches is sent unchanged and without a credential.
  login.set_authtype(authType);
  if (authType == kAuthTypeSignature) {
    std::string madeTimestamp, signature;
    // Any failure while signing is reported as kErrServiceManageLoginSig. As the texts were
    // checked above, what remains is a joined input longer than kSignatureInputMax.
    if (MakeLoginSig(userName, token, appId, manager_.clock().now(), &madeTimestamp, &signature) !=
        0) {
      return kErrServiceManageLoginSig;
    }
    login.set_timestamp(madeTimestamp);
    login.set_sig(signature);
  } else if (authType == kAuthTypePassword) {
    login.set_pwd(token);
  } else if (authType == kAuthTypeOwnSignature) {
    // The caller's token is itself the finished signature here, so it goes into the sig field
    // untouched, along with the caller's timestamp.
    login.set_timestamp(timestamp);
    login.set_sig(token);
    // On the wire both signature kinds have the same type; the distinction exists on this side to
    // decide who computes the signature.
    login.set_authtype(kAuthTypeSignature);
  }
  login.set_imei(imei);
  login.set_sdkversion(manager_.engineVersion());
  login.set_appid(appId);
  login.set_device(device);
  login.set_username(userName);
  login.set_mode(mode);
  login.set_network(networkCode(networkType));

  // Placed at the front, so the login does not wait behind requests queued earlier.
  const int result = queueMessage(clientNo, kMsgTypeUserAuth, login, Placement::kFront);
  if (result == 0) SERPHONE_LOG("Asynlogin,protoclientno=%u \n", *clientNo);
  return result;
}

// Logs in again without arguments from the user. A session token, as stored from a login answer,
// takes precedence; without one the saved credentials are used in the way their saved type
// demands.
int SessionRequestsImpl::AsynRelogin(unsigned int* clientNo, uint32_t networkType) {
  const SavedLogin saved = manager_.savedLogin();
  const std::string token = manager_.simplyLoginToken();
  uint32_t authType = token.empty() ? saved.authType : kAuthTypeToken;

  UserAuthInner login;
  // The signature is made anew with the current time, so the saved timestamp is not used here. If
  // the saved login lacks a name, token or app id, signing fails and nothing is queued.
  if (authType == kAuthTypeSignature) {
    std::string timestamp, signature;
    if (MakeLoginSig(saved.userName.c_str(), saved.token.c_str(), saved.appId.c_str(),
                     manager_.clock().now(), &timestamp, &signature) != 0) {
      return kErrServiceManageLoginSig;
    }
    login.set_timestamp(timestamp);
    login.set_sig(signature);
    setLoginFields(login, saved, manager_.engineVersion());
  } else if (authType == kAuthTypePassword) {
    login.set_pwd(saved.token);
    setLoginFields(login, saved, manager_.engineVersion());
  } else if (authType == kAuthTypeOwnSignature) {
    // A signature made by the caller cannot be recomputed, so it is repeated together with the
    // timestamp it was made for.
    login.set_timestamp(saved.timestamp);
    login.set_sig(saved.token);
    setLoginFields(login, saved, manager_.engineVersion());
    // Changed after the branch was chosen, so that set_authtype below sends the common signature
    // type.
    authType = kAuthTypeSignature;
  }
  login.set_authtype(authType);
  login.set_network(networkCode(networkType));

  EnvelopeExtras extras;
  // The session token travels in the envelope, not in the login body. The body then holds just the
  // type and the network, because setLoginFields is called in the credential branches alone.
  if (authType == kAuthTypeToken) {
    extras.token = token;
    // Neither token is logged, only whether the envelope carries one.
    SERPHONE_LOG("AsynRelogin,protoclientno=%u,token=%s,settoken=%s \n", *clientNo, "<hidden>",
                 "<hidden>");
  }
  const int result = queueMessage(clientNo, kMsgTypeUserAuth, login, Placement::kFront, extras);
  if (result == 0) {
    SERPHONE_LOG("AsynRelogin,protoclientno=%u,authtype=%d,prototype=%d \n", *clientNo,
                 static_cast<int>(authType), static_cast<int>(kMsgTypeUserAuth));
  }
  return result;
}

int SessionRequestsImpl::Asynlogout(unsigned int* clientNo) {
  LogoutInner logout;
  // The device is named by the imei of the saved login. A login made without `save` does not
  // change what is sent here.
  logout.set_deviceno(manager_.savedLogin().imei);
  // Goes to the back, so requests that are already waiting stay ahead of the logout.
  const int result = queueMessage(clientNo, kMsgTypeLogout, logout, Placement::kBack);
  if (result == 0) SERPHONE_LOG("Asynlogout,protoclientno=%u \n", *clientNo);
  return result;
}

int SessionRequestsImpl::AsynConfirmPushMessageVer(unsigned int* clientNo, uint64_t version) {
  ConfirmMsgInner confirm;
  confirm.set_version(version);
  // Goes to the front, so a backlog of ordinary requests does not hold up the confirmation.
  const int result = queueMessage(clientNo, kMsgTypeConfirmMsg, confirm, Placement::kFront);
  if (result == 0) SERPHONE_LOG("AsynConfirmPushMessageVer,protoclientno=%u \n", *clientNo);
  return result;
}

// --- Device and profile

int SessionRequestsImpl::AsynReportDeviceDetail(unsigned int* clientNo, const char* deviceAgent,
                                                const char* macAddr, const char* imsi,
                                                const char* phoneNumber, const char* deviceToken,
                                                int latitude, int longitude) {
  // The imei and device type come from the saved login, the rest from the caller. The two saved
  // values do not count as content: a report needs at least one value from the caller.
  const SavedLogin saved = manager_.savedLogin();
  DeviceDetailInner detail;
  detail.set_imei(saved.imei);
  detail.set_devicetype(saved.device);
  // These tests look at the pointer alone, so an empty text is sent as an empty field, while null
  // leaves the field out.
  if (deviceAgent) detail.set_deviceagent(deviceAgent);
  if (macAddr) detail.set_macaddr(macAddr);
  if (imsi) detail.set_imsi(imsi);
  if (deviceToken) detail.set_devicetoken(deviceToken);
  if (phoneNumber) detail.set_phonenum(phoneNumber);
  // A negative coordinate means not given, and 0 is a real value: latitude 0 with longitude -1
  // sends just the latitude.
  if (longitude >= 0) detail.set_longitude(static_cast<uint32_t>(longitude));
  if (latitude >= 0) detail.set_latitude(static_cast<uint32_t>(latitude));
  // Refuses a report that would carry nothing from the caller. An empty but non-null text is
  // enough to pass.
  if (!deviceAgent && !macAddr && !imsi && !deviceToken && !phoneNumber && longitude < 0 &&
      latitude < 0) {
    return kErrServiceManageInvalidArgument;
  }
  return queueMessage(clientNo, kMsgTypeDeviceDetail, detail, Placement::kBack);
}

int SessionRequestsImpl::AsynReportDeviceToken(unsigned int* clientNo, const char* deviceToken) {
  if (!given(deviceToken)) return kErrServiceManageInvalidArgument;
  AppleDeviceTokenInner report;
  report.set_devicetoken(deviceToken);
  return queueMessage(clientNo, kMsgTypeAppleDeviceToken, report, Placement::kBack);
}

int SessionRequestsImpl::AsynSetPersonInfo(unsigned int* clientNo, const char* nickname, int sex,
                                           const char* birth, const char* sign) {
  PersonInfoInner person;
  // Null texts and a negative sex leave their fields out. An empty text or a sex of 0 is sent as a
  // value.
  if (nickname) person.set_nickname(nickname);
  if (birth) person.set_birth(birth);
  if (sex >= 0) person.set_sex(static_cast<uint32_t>(sex));
  if (sign) person.set_sign(sign);
  // At least one field must be given; the message built so far is simply dropped otherwise.
  if (!nickname && !birth && sex < 0 && !sign) return kErrServiceManageInvalidArgument;
  return queueMessage(clientNo, kMsgTypePersonInfo, person, Placement::kBack);
}

int SessionRequestsImpl::AsynGetPersonInfo(unsigned int* clientNo, const char* account) {
  if (!given(account)) return kErrServiceManageInvalidArgument;
  return putAccountQuery<QueryPersonInfoInner>(*this, clientNo, kMsgTypeQueryPersonInfo, account);
}

int SessionRequestsImpl::AsynGetUserState(unsigned int* clientNo, const char* account) {
  if (!given(account)) return kErrServiceManageInvalidArgument;
  // The monotonic clock keeps the spacing right when the wall clock is set forward or back.
  const int64_t now = manager_.clock().monotonicSeconds();
  const int64_t last = lastUserStateQuery_.load();
  // The marker value lets the first query through whatever the clock reads. After a query at
  // second 100, the next is accepted from second 100 + kUserStateSpacingSeconds on; earlier ones
  // are refused and do not extend the wait.
  if (last != kNoUserStateQuery && now - last < kUserStateSpacingSeconds) {
    return kErrServiceManageUserStateTooSoon;
  }
  // Noted before queueing, so a query that then fails to queue also starts the waiting time.
  lastUserStateQuery_ = now;
  return putAccountQuery<GetUserStateInner>(*this, clientNo, kMsgTypeGetUserState, account);
}

// --- Messages

int SessionRequestsImpl::AsyncSendMessage(unsigned int* clientNo, uint32_t msgType,
                                          const char* content, const char* receiver,
                                          const char* userData, const char* msgId) {
  // The receiver is the one required argument. Null content gives a message without a content
  // field, while an empty text still goes through the packing step below.
  if (!given(receiver)) return kErrServiceManageInvalidArgument;
  SendMsgInner message;
  if (msgType != kTextMsgType) message.set_msgtype(msgType);
  if (given(msgId)) message.set_msgid(msgId);
  message.set_msgreceiver(receiver);
  if (given(userData)) message.set_msgdomain(userData);
  if (content) {
    const CompressedContent packed = CompressMessageContent(content);
    // Logged when the content was compressed or zlib gave a nonzero result. In either case the
    // request goes on with the bytes that packing returned.
    if (packed.compressedFrom != 0 || packed.zlibResult != 0) {
      SERPHONE_LOG("AsyncSendMessage, compress ret=%d,destlen=%lu,sourlen=%d\r\n",
                   packed.zlibResult, static_cast<unsigned long>(packed.bytes.size()),
                   static_cast<int>(std::strlen(content)));
    }
    message.set_msgcontent(packed.bytes);
    // A nonzero compressedFrom is sent along as msgcompresslen; with 0 the field stays absent.
    if (packed.compressedFrom != 0) message.set_msgcompresslen(packed.compressedFrom);
  }
  EnvelopeExtras extras;
  // Whether the body is enciphered is decided now, when the message is queued. A later change of
  // the core's setting does not affect it.
  extras.encipher = encryptionOn();
  extras.encipherLogName = "AsyncSendMessage";
  const int result = queueMessage(clientNo, kMsgTypeSendMsg, message, Placement::kBack, extras);
  if (result == 0) {
    // The content itself never reaches the log, only its length.
    SERPHONE_LOG("AsyncSendMessage,errcode=%d,protoclientno=%u,msglen=%d \n", 0, *clientNo,
                 static_cast<int>(message.msgcontent().size()));
  }
  return result;
}

int SessionRequestsImpl::AsynSendMcmMessage(unsigned int* clientNo, uint32_t event,
                                            const char* account, const char* content) {
  // An account is needed for each event, and content for the text event alone; with start and
  // finish any content passed is ignored.
  if (!given(account) || (event == kDeskEventText && !given(content))) {
    return kErrServiceManageInvalidArgument;
  }
  MCMDataInner desk;
  if (event == kDeskEventText) {
    MSGDataInner* entry = desk.add_msgdata();
    entry->set_msgtype(kDeskTextMsgType);
    // The text goes out exactly as given, without the packing that AsyncSendMessage applies.
    entry->set_msgcontent(content);
  } else if (event != kDeskEventStart && event != kDeskEventFinish) {
    // Events other than start, finish and text are refused before anything is queued, so 4 gives
    // an argument error.
    return kErrServiceManageInvalidArgument;
  }
  desk.set_osunityaccount(account);
  desk.set_mcmevent(event);
  EnvelopeExtras extras;
  extras.encipher = encryptionOn();
  extras.encipherLogName = "AsynSendMcmMessage";
  const int result = queueMessage(clientNo, kMsgTypeMCMData, desk, Placement::kBack, extras);
  if (result == 0) {
    SERPHONE_LOG("AsynSendMcmMessage,errcode=%d,protoclientno=%u \n", 0, *clientNo);
  }
  return result;
}

int SessionRequestsImpl::AsynSyncMessage(unsigned int* clientNo, const char* version) {
  if (!given(version)) return kErrServiceManageInvalidArgument;
  SyncMsgInner sync;
  // The version is passed on as text and is not checked to be a number.
  sync.set_version(version);
  return queueMessage(clientNo, kMsgTypeSyncMsg, sync, Placement::kBack);
}

int SessionRequestsImpl::AsynDeleteReadMessage(unsigned int* clientNo, const char* version,
                                               const char* msgId) {
  // Either the version or the message id is enough, and if both are given both are sent.
  if (!given(version) && !given(msgId)) return kErrServiceManageInvalidArgument;
  DeleteReadMsgInner deletion;
  if (given(version)) deletion.set_version(version);
  if (given(msgId)) deletion.set_msgid(msgId);
  return queueMessage(clientNo, kMsgTypeDeleteReadMsg, deletion, Placement::kBack);
}

int SessionRequestsImpl::AsynQueryOfflineCall(unsigned int* clientNo, const char* callid) {
  QueryOfflineCall query;
  // The call id is optional. Without one the query is still sent, with the field left out.
  if (given(callid)) query.set_callid(callid);
  return queueMessage(clientNo, kMsgTypeQueryOfflineCall, query, Placement::kBack);
}

int SessionRequestsImpl::AsynMakeCallback(unsigned int* clientNo, const char* caller,
                                          const char* called, const char* callerDisplay,
                                          const char* calledDisplay) {
  // Both parties are required. The display texts are optional, and an empty one is left out just
  // like null.
  if (!given(caller) || !given(called)) return kErrServiceManageInvalidArgument;
  CallBackActionInner callback;
  callback.set_called(called);
  callback.set_caller(caller);
  if (given(callerDisplay)) callback.set_callerdisplay(callerDisplay);
  if (given(calledDisplay)) callback.set_calleddisplay(calledDisplay);
  return queueMessage(clientNo, kMsgTypeCallBackAction, callback, Placement::kBack);
}
