// ECDevice: profile and presence, and the generic finishes of answers that carry a reason only.
#include "engine/client/AnswerDictionary.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECUserState.h"

namespace {

// An empty text becomes a null pointer. The pointer borrows the string's own buffer, so the string
// must outlive the call that uses it.
const char* textOrAbsent(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Keeps `completion` under the client number the core returned; false when the core refused.
bool keep(int result, unsigned int clientNo, std::any argv1,
          ECCallBackBlock::OneObjectCompletion completion) {
  // A client number of 0 counts as a refusal even when the result is 0; the caller then has to
  // report the failure itself.
  if (result != 0 || clientNo == 0) return false;
  auto record = std::make_shared<ECCallBackBlock>();
  record->argv1 = std::move(argv1);
  record->oneObjectCompletion = std::move(completion);
  ECShareData::sharedInstance().setCallback(std::move(record), clientNo);
  return true;
}

// The record of an answer, taken out of the map.
std::shared_ptr<ECCallBackBlock> recordOf(const AnswerDictionary& answer) {
  // Because the record leaves the map here, a second answer with the same number finds none, and a
  // completion runs at most once.
  return ECShareData::sharedInstance().takeCallbackOfNSClientNo(answer.clientNo());
}

// The pointer form of any_cast returns null on a type mismatch instead of throwing. The held type
// must be exactly std::shared_ptr<T>; an empty value or another type gives a null result.
template <typename T>
std::shared_ptr<T> valueOf(const std::any& value) {
  const std::shared_ptr<T>* held = std::any_cast<std::shared_ptr<T>>(&value);
  return held ? *held : nullptr;
}

}  // namespace

void ECDevice::setPersonInfo(const std::shared_ptr<ECPersonInfo>& info,
                             PersonInfoCompletion completion) {
  // A null profile is sent as a default one. The local copy also keeps the strings alive for the
  // pointers passed below.
  const ECPersonInfo sent = info ? *info : ECPersonInfo();
  unsigned int clientNo = 0;
  const int result =
      ECCore().setPersonInfo(&clientNo, textOrAbsent(sent.nickName), static_cast<int>(sent.sex),
                             textOrAbsent(sent.birth), textOrAbsent(sent.sign));
  // The request has gone out by now. Without a completion no record is kept, so onSetPersonInfo
  // will return early and leave the profile's version as it was.
  if (!completion) return;
  auto typed = [completion](const ECError& error, const std::any& value) {
    completion(error, valueOf<ECPersonInfo>(value));
  };
  // The caller's pointer is kept, not the copy `sent`, so that onSetPersonInfo can write the new
  // version into the caller's own object.
  if (keep(result, clientNo, info, typed)) return;
  refuse([completion, info](const ECError& error) { completion(error, info); },
         ECError::errorWithCode(result));
}

void ECDevice::getPersonInfo(PersonInfoCompletion completion) {
  getOtherPersonInfoWith(username, std::move(completion));
}

void ECDevice::getOtherPersonInfoWith(const std::string& account, PersonInfoCompletion completion) {
  unsigned int clientNo = 0;
  const int result = ECCore().getPersonInfo(&clientNo, account.c_str());
  if (!completion) return;
  auto typed = [completion](const ECError& error, const std::any& value) {
    completion(error, valueOf<ECPersonInfo>(value));
  };
  // The account is kept as a std::string, the type onGetPersonInfoData looks for when it fills in
  // userAcc.
  if (keep(result, clientNo, account, typed)) return;
  refuse([completion](const ECError& error) { completion(error, nullptr); },
         ECError::errorWithCode(result));
}

void ECDevice::getUserState(const std::string& account, UserStateCompletion completion) {
  unsigned int clientNo = 0;
  const int result = ECCore().getUserState(&clientNo, account.c_str());
  if (!completion) return;
  auto typed = [completion](const ECError& error, const std::any& value) {
    completion(error, valueOf<ECUserState>(value));
  };
  if (keep(result, clientNo, account, typed)) return;
  refuse([completion](const ECError& error) { completion(error, nullptr); },
         ECError::errorWithCode(result));
}

void ECDevice::onSetPersonInfo(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = recordOf(answer);
  if (!record || !record->oneObjectCompletion) return;
  // The kept profile goes back as the record holds it, without a copy into a new std::any.
  if (const std::shared_ptr<ECPersonInfo>* kept =
          std::any_cast<std::shared_ptr<ECPersonInfo>>(&record->argv1);
      kept && *kept) {
    (*kept)->version = answer.value<uint64_t>(AnswerDictionary::kCallbackData);
  }
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), record->argv1);
}

void ECDevice::onGetPersonInfoData(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = recordOf(answer);
  if (!record || !record->oneObjectCompletion) return;
  std::shared_ptr<ECPersonInfo> info = valueOf<ECPersonInfo>(answer.callbackData());
  // An answer without a profile still gives the completion an object, holding just the requested
  // account. A refused request gives null instead.
  if (!info) info = std::make_shared<ECPersonInfo>();
  if (const std::string* account = std::any_cast<std::string>(&record->argv1)) {
    info->userAcc = *account;
  }
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), info);
}

void ECDevice::onGetUserState(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = recordOf(answer);
  if (!record || !record->oneObjectCompletion) return;
  // Unlike a profile answer, an answer without a state reaches the completion as null.
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()),
                              valueOf<ECUserState>(answer.callbackData()));
}

void ECDevice::onCallbackReason_Argv1(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = recordOf(answer);
  if (!record || !record->oneObjectCompletion) return;
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), record->argv1);
}

// This needs a record with twoObjectCompletion set. The records made by `keep` fill only
// oneObjectCompletion, so one of those would be taken out here and dropped without a call.
void ECDevice::onCallbackReason_Argv1_Argv2(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = recordOf(answer);
  if (!record || !record->twoObjectCompletion) return;
  record->twoObjectCompletion(ECError::errorWithCode(answer.reason()), record->argv1,
                              record->argv2);
}
