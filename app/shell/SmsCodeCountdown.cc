/*
 * Paces requests for SMS codes, with the label's text as the counter and `requesting_` as the
 * lock. A tap goes through `tapForCode`, `beginRequest` and `requestCode`; an accepted answer
 * starts the timer, whose ticks call `timeChange` until the lock opens again. Callbacks hold
 * `alive_` weakly, so one that comes after the countdown is destroyed touches nothing.
 */
#include "app/shell/SmsCodeCountdown.h"

#include <chrono>
#include <string>
#include <utility>

#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Timer.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr auto kTick = std::chrono::seconds(1);
constexpr const char* kEndText = "-1";
constexpr const char* kCodeRequestPath = "valid/queryByMobileCode.do";

}  // namespace

SmsCodeCountdown::SmsCodeCountdown(std::shared_ptr<UILabel> label) : label_(std::move(label)) {
  label_->setText(kIdleText);
}

SmsCodeCountdown::~SmsCodeCountdown() { stopTimer(); }

void SmsCodeCountdown::requestCode(const std::string& mobile, int64_t validType) {
  platform::Log::info("SmsCodeCountdown",
                      "code requested for " + platform::Log::maskedPhone(mobile));
  std::weak_ptr<bool> alive = alive_;
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kCodeRequestPath, {{"mobile", mobile}, {"validType", validType}},
      [this, alive](const PostDataReply& reply) {
        if (alive.expired()) return;
        requestAnswered(reply.success);
        if (!reply.success) MyAlertView::showPrompt(reply.message);
      },
      [this, alive](const platform::HTTPError&) {
        if (!alive.expired()) requestLost();
      });
}

bool SmsCodeCountdown::tapForCode(const std::string& mobile, int64_t validType,
                                  const std::string& badNumberText, UITextField* codeField) {
  // Checked before `beginRequest`, so a bad number does not take the lock.
  if (!Helper::testMobileIsTrue(mobile)) {
    MyAlertView::showPrompt(badNumberText);
    return false;
  }
  // Still true, because the result speaks of the number and not of whether a request went out.
  if (!beginRequest()) return true;
  if (codeField) codeField->becomeFirstResponder();
  requestCode(mobile, validType);
  return true;
}

bool SmsCodeCountdown::isCounting() const { return timer_ && timer_->isValid(); }

bool SmsCodeCountdown::beginRequest() {
  if (requesting_) return false;
  requesting_ = true;
  return true;
}

void SmsCodeCountdown::requestAnswered(bool accepted) {
  if (!accepted) {
    requesting_ = false;
    return;
  }
  label_->setText(kStartText);
  // A timer left from before would tick along with the new one and count two down each second.
  stopTimer();
  std::weak_ptr<bool> alive = alive_;
  timer_ = platform::Timer::scheduledTimerWithTimeInterval(
      kTick,
      [this, alive](platform::Timer&) {
        // The countdown stops its timer when it goes; this guards a tick already under way.
        if (alive.lock()) timeChange();
      },
      /*repeats=*/true);
}

// The label is the only counter, so other code that writes to it changes the count. From "1" a
// tick gives "0", which stays for a second; the next gives "-1", replaced at once by the idle
// text.
void SmsCodeCountdown::timeChange() {
  const int64_t remaining = platform::Text::integerValue(label_->text()) - 1;
  label_->setText(std::to_string(remaining));
  if (label_->text() != kEndText) return;
  stopTimer();
  label_->setText(kIdleText);
  requesting_ = false;
}

// Leaves `requesting_` alone: stopped at "37", the countdown goes on refusing requests.
void SmsCodeCountdown::stopTimer() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

void SmsCodeCountdown::checkRefused() {
  if (label_->text() == kIdleText) requesting_ = false;
}
