// ECDevice: the group answers that carry data, the all-pages listings and the group commands.
#include "engine/client/AnswerDictionary.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupManagerImpl.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECShareData.h"
#include "engine/client/GroupCompletions.h"
#include "engine/client/GroupDecoders.h"

namespace {

using GroupCompletions::GrowableList;
using GroupCompletions::objectOf;
using GroupCompletions::textOf;

// Matches the core's group answers to the requests that caused them and runs the callers'
// completions. The client number of an answer leads to a record in ECShareData, whose argv slots
// hold the request's arguments and, for listings, the result. Answers that come once take the
// record out, while a paged listing may move it on to the number of its next request. Group
// commands belong to no request: they are decoded and handed to the delegate on the main thread.
constexpr int32_t kSuccess = 200;

// Takes the record out of the shared table, so a repeated answer with the same number finds
// nothing. Callers have to check for null.
std::shared_ptr<ECCallBackBlock> takeRecord(const AnswerDictionary& answer) {
  return ECShareData::sharedInstance().takeCallbackOfNSClientNo(answer.clientNo());
}

// The pointer form of any_cast gives null on an empty or differently typed value instead of
// throwing, so an answer without data becomes an empty page.
template <typename T>
std::vector<std::shared_ptr<T>> pageOf(const AnswerDictionary& answer) {
  const auto* page = std::any_cast<std::vector<std::shared_ptr<T>>>(&answer.callbackData());
  return page ? *page : std::vector<std::shared_ptr<T>>();
}

// One answer of a paged listing. A single-page request keeps the page; an all-pages one appends
// it and asks for the next page with `askNext` (the border: the id of the page's last element),
// moving the record to the next request's client number, until a page is empty or fails, the
// border stops moving, or the core refuses the next request. Then the completion runs once.
template <typename T, typename IdOf, typename AskNext, typename Finish>
void pagedAnswer(const AnswerDictionary& answer, std::any ECCallBackBlock::*listSlot, IdOf idOf,
                 AskNext askNext, Finish finish) {
  ECShareData& share = ECShareData::sharedInstance();
  // Only looked up, not taken, because the record may have to serve further pages; both exits
  // below remove the entry for this number.
  std::shared_ptr<ECCallBackBlock> record = share.getCallbackOfNSClientNo(answer.clientNo());
  if (!record) return;
  int reason = answer.reason();
  std::vector<std::shared_ptr<T>> page = pageOf<T>(answer);
  // The type held in the slot selects the mode: a shared GrowableList marks an all-pages request,
  // and anything else, an empty slot included, is overwritten with the single page.
  auto* growable = std::any_cast<std::shared_ptr<GrowableList<T>>>(&((*record).*listSlot));
  if (!growable || !*growable) {
    (*record).*listSlot = std::move(page);
  } else {
    GrowableList<T>& list = **growable;
    // Appended before the reason is looked at, so when a later page fails the completion gets the
    // error together with the pages gathered so far.
    list.items.insert(list.items.end(), page.begin(), page.end());
    // A server that ignores the border would repeat the same page for ever.
    const bool moves = !page.empty() && idOf(*page.back()) != list.border;
    if (reason == kSuccess && moves) {
      // A page ending in id g7 makes g7 the border. If the next page ends in g7 too, it is
      // appended but no further request follows.
      list.border = idOf(*page.back());
      unsigned int next = 0;
      const int result = askNext(*record, list.border, &next);
      if (result == 0 && next != 0) {
        // Entered under the new number before the old entry goes, so the record stays in the table
        // throughout. The completion has not run yet; the next answer carries on from here.
        share.setCallback(record, next);
        share.removeCallBackForNSClientNo(answer.clientNo());
        return;
      }
      // The code of the refused request replaces the success of the page just received, so the
      // caller can tell that the listing is incomplete.
      reason = result;
    }
  }
  finish(*record, ECError::errorWithCode(reason));
  share.removeCallBackForNSClientNo(answer.clientNo());
}

}  // namespace

// The record's argv1 holds the group given at creation. Only the id comes from the answer, and it
// is written into that same object whatever the reason says.
void ECDevice::onCreateGroupCallback(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record || !record->oneObjectCompletion) return;
  if (std::shared_ptr<ECGroup> group = objectOf<ECGroup>(record->argv1)) {
    group->groupId = textOf(answer.callbackData());
  }
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), record->argv1);
}

void ECDevice::onSearchGroupCallback(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record || !record->oneObjectCompletion) return;
  // Without data the completion still gets a vector of groups, an empty one.
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), pageOf<ECGroup>(answer));
}

void ECDevice::onQueryGroupDetailCallback(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record || !record->oneObjectCompletion) return;
  std::shared_ptr<ECGroup> group = objectOf<ECGroup>(answer.callbackData());
  // A blank group stands in when the answer carries none, so the completion gets an object on
  // failure too. Its id is then taken from the request, not from the answer.
  if (!group) group = std::make_shared<ECGroup>();
  group->groupId = textOf(record->argv1);
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), group);
}

void ECDevice::onQueryGroupMemberCardCallback(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record || !record->oneObjectCompletion) return;
  std::shared_ptr<ECGroupMember> member = objectOf<ECGroupMember>(answer.callbackData());
  // As with the group details, a blank member stands in, here with both ids restored from the
  // request.
  if (!member) member = std::make_shared<ECGroupMember>();
  member->groupId = textOf(record->argv1);
  member->memberId = textOf(record->argv2);
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), member);
}

void ECDevice::onQueryOwnGroupCallback(const AnswerDictionary& answer) {
  pagedAnswer<ECGroup>(
      answer, &ECCallBackBlock::argv1,
      [](const ECGroup& group) { return group.groupId.value_or(""); },
      [](const ECCallBackBlock& record, const std::string& border, unsigned int* clientNo) {
        // The type filter waits in argv2 for the later pages. The cast matches int64_t exactly: a
        // plain int stored there would be missed and sent as 0.
        const int64_t* type = std::any_cast<int64_t>(&record.argv2);
        return ECCore().queryOwnGroups(clientNo, border.c_str(), ECGroupManagerImpl::kPageSize,
                                       type ? static_cast<int>(*type) : 0);
      },
      [](ECCallBackBlock& record, const ECError& error) {
        if (record.oneObjectCompletion) record.oneObjectCompletion(error, record.argv1);
      });
}

// Here argv1 keeps the group id needed for each further page, so the list grows in argv2 and the
// completion receives both.
void ECDevice::onQueryGroupMemberCallback(const AnswerDictionary& answer) {
  pagedAnswer<ECGroupMember>(
      answer, &ECCallBackBlock::argv2,
      [](const ECGroupMember& member) { return member.memberId.value_or(""); },
      [](const ECCallBackBlock& record, const std::string& border, unsigned int* clientNo) {
        return ECCore().queryGroupMembers(clientNo, textOf(record.argv1).c_str(), border.c_str(),
                                          ECGroupManagerImpl::kPageSize);
      },
      [](ECCallBackBlock& record, const ECError& error) {
        if (record.twoObjectCompletion) {
          record.twoObjectCompletion(error, record.argv1, record.argv2);
        }
      });
}

void ECDevice::onReceiverGroupCommandMessage(const std::string& sender,
                                             const std::string& userdata,
                                             const std::string& msgDateCreated) {
  nlohmann::json decoded;
  std::shared_ptr<ECGroupNoticeMessage> notice =
      GroupDecoders::groupNotice(sender, userdata, msgDateCreated, &decoded);
  // Checked first so that the JSON is not turned into text when nobody reads the log. It stands
  // before the null check, so a command that gives no notice is logged too.
  if (wantsDebugLog()) {
    printDebugLog("Decoded object=" + (decoded.is_null() ? std::string("(null)") : decoded.dump()));
  }
  if (!notice) return;
  std::weak_ptr<ECDevice> weak = weak_from_this();
  // The delegate is looked up when the block runs, so the notice goes to whoever is set by then,
  // and it is dropped if the device is gone.
  performBlockOnMainThread([weak, notice = std::move(notice)] {
    std::shared_ptr<ECDevice> device = weak.lock();
    if (!device) return;
    if (std::shared_ptr<ECDeviceDelegate> receiver = device->delegate()) {
      receiver->onReceiveGroupNoticeMessage(notice);
    }
  });
}
