/*
 * Turns each session request into one log line and, unless a scripted result is nonzero, one
 * envelope on the service manager's request queue. The request methods choose the type, body and
 * end of the queue, and queue() does the rest. Asynlogin also saves the user name in the manager,
 * where AsynRelogin later finds it. Answers take a separate path: the installed handler passes a
 * login's result code to the core's onConnect callback.
 */
#include "servicecore/source/testsupport/StandInSessionRequests.h"

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"

namespace {

std::string serialised(const google::protobuf::MessageLite& message) {
  ProtoBuffer buffer;
  if (SerializeToProtoBuffer(&buffer, &message) != 0) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data.get()),
                     static_cast<size_t>(buffer.length));
}

std::string loginBody(const std::string& userName, uint32_t networkType) {
  UserAuthInner body;
  if (!userName.empty()) body.set_username(userName);
  // Network type 0 goes out as 6; other values pass unchanged.
  body.set_network(networkType == 0 ? 6 : networkType);
  return serialised(body);
}

}  // namespace

void StandInSessionRequests::scriptResults(std::deque<int> results) {
  std::lock_guard<std::mutex> hold(lock_);
  script_ = std::move(results);
}

int StandInSessionRequests::queue(unsigned int* clientNo, uint32_t type, const std::string& body,
                                  bool front, const std::string& line) {
  int result = 0;
  {
    // The lock covers only the script, so it is not held while the log or the manager is called.
    std::lock_guard<std::mutex> hold(lock_);
    if (!script_.empty()) {
      result = script_.front();
      script_.pop_front();
    }
  }
  // Logged before the result is checked, so that refused calls are recorded too.
  log_->add(line);
  if (result != 0) return result;
  // A caller's nonzero number is kept (7 stays 7); null or 0 draws a new one, written back through
  // a non-null pointer. A refused call returns earlier and leaves the caller's number as it was.
  unsigned int number = clientNo && *clientNo ? *clientNo : manager_.NewProtoClientNo();
  if (clientNo) *clientNo = number;
  MsgLiteInner envelope;
  envelope.set_prototype(type);
  envelope.set_protoclientno(number);
  if (!body.empty()) envelope.set_protodata(body);
  const std::string frame = serialised(envelope);
  ReqMessage record;
  record.SetData(frame.data(), static_cast<int>(frame.size()));
  record.prototype = type;
  record.protoclientno = static_cast<int>(number);
  if (front) {
    manager_.PutReqMessageFront(record);
  } else {
    manager_.PutReqMessage(record);
  }
  return 0;
}

int StandInSessionRequests::Asynlogin(unsigned int* clientNo, const char* userName, const char*,
                                      const char*, uint32_t authType, uint32_t, bool, const char*,
                                      uint32_t networkType, uint32_t mode, const char*) {
  const std::string user = userName ? userName : "";
  // Starts from the saved login so that its other fields survive. It is stored before queue()
  // runs, so a refused login still changes it.
  SavedLogin login = manager_.savedLogin();
  login.userName = user;
  login.authType = authType;
  login.loginMode = mode;
  manager_.setSavedLogin(login);
  return queue(
      clientNo, kMsgTypeUserAuth, loginBody(user, networkType), /*front=*/true,
      "Asynlogin(" + user + "," + std::to_string(networkType) + "," + std::to_string(mode) + ")");
}

int StandInSessionRequests::AsynRelogin(unsigned int* clientNo, uint32_t networkType) {
  // Read before queue() can replace it, so the line shows the number the caller passed, 0 for
  // null.
  const unsigned int number = clientNo ? *clientNo : 0;
  return queue(clientNo, kMsgTypeUserAuth, loginBody(manager_.savedLogin().userName, networkType),
               /*front=*/true,
               "AsynRelogin(" + std::to_string(number) + "," + std::to_string(networkType) + ")");
}

int StandInSessionRequests::Asynlogout(unsigned int* clientNo) {
  return queue(clientNo, kMsgTypeLogout, "", /*front=*/false, "Asynlogout()");
}

int StandInSessionRequests::AsynConfirmPushMessageVer(unsigned int* clientNo, uint64_t version) {
  return queue(clientNo, kMsgTypeConfirmMsg, "", /*front=*/true,
               "AsynConfirmPushMessageVer(" + std::to_string(version) + ")");
}

void StandInSessionRequests::InstallLoginAnswerStandIn(ECserviceManage& manager) {
  manager.handlers().setAnswerHandler(
      kMsgTypeUserAuth, [](ECserviceManage& service, const MsgLiteInner& envelope) {
        const int code = static_cast<int>(envelope.protoerrorcode());
        const SerphoneCoreCallbacks* callbacks = service.owner().callbacks();
        if (callbacks && callbacks->onConnect) {
          callbacks->onConnect(service.owner().core(), envelope.protoclientno(), code, 0, nullptr);
        }
        return code;
      });
}
