// ECDevice: the call events (main thread) as far as meeting joins need them. A join's record
// (argv2 the meeting mark) is finished here; records of ordinary calls are removed and the
// running state freed, as the call events do for any call without more to report.
#include "engine/client/AnswerDictionary.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECShareData.h"
#include "engine/client/VoIPCall.h"

namespace {

constexpr int64_t kJoinAnswered = 200;
constexpr uint64_t kIdle = 0;
constexpr uint64_t kReleased = 11;

std::shared_ptr<VoIPCall> callOf(const ECCallBackBlock& record) {
  const auto* call = std::any_cast<std::shared_ptr<VoIPCall>>(&record.argv1);
  return call ? *call : nullptr;
}

bool isMeetingJoin(const ECCallBackBlock& record) {
  const int64_t* mark = std::any_cast<int64_t>(&record.argv2);
  return mark && *mark == ECMeetingManagerImplement::kMeetingJoinMark;
}

// Completes a join 0.5 seconds later, as the join's answer always comes.
void completeJoinLater(const ECCallBackBlock& record, const ECError& error,
                       const std::string& meetingNumber) {
  if (!record.oneObjectCompletion) return;
  ECMainThread::performBolockDelayOnCurThread(
      [completion = record.oneObjectCompletion, error, meetingNumber] {
        completion(error, meetingNumber);
      });
}

}  // namespace

void ECDevice::onVoIP_CallAnsweredCallback(const std::string& callid) {
  ECShareData::enterVoipCallFlow(true);
  std::shared_ptr<ECCallBackBlock> record =
      ECShareData::sharedInstance().getVoIPCallBackOfCallId(callid);
  if (!record || !isMeetingJoin(*record) || !record->oneObjectCompletion) return;
  std::shared_ptr<VoIPCall> call = callOf(*record);
  (void)ECCore().enableLoudsSpeaker(true);
  completeJoinLater(*record, ECError::errorWithCode(kJoinAnswered), call ? call->callee : "");
}

void ECDevice::onVoIP_CallFailedCallback(const AnswerDictionary& answer) {
  const std::string callid = answer.value<std::string>(AnswerDictionary::kCallId);
  ECShareData::enterVoipCallFlow(false);
  ECShareData& share = ECShareData::sharedInstance();
  std::shared_ptr<ECCallBackBlock> record = share.getVoIPCallBackOfCallId(callid);
  if (!record) {
    share.runningType = kIdle;
    return;
  }
  std::shared_ptr<VoIPCall> call = callOf(*record);
  if (!call || call->callStatus == kReleased) {
    share.removeVoIPCallBackForCallId(callid);
    return;
  }
  if (isMeetingJoin(*record)) {
    completeJoinLater(*record, ECError::errorWithCode(answer.reason()), call->callee);
  }
  share.removeVoIPCallBackForCallId(callid);
  share.runningType = kIdle;
}

void ECDevice::onVoIP_CallReleasedCallback(const std::string& callid) {
  ECShareData::enterVoipCallFlow(false);
  ECShareData& share = ECShareData::sharedInstance();
  share.runningType = kIdle;
  share.removeVoIPCallBackForCallId(callid);
}
