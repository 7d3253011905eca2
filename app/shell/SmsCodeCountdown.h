#pragma once

#include <cstdint>
#include <memory>
#include <string>

class UILabel;
class UITextField;
namespace platform {
class Timer;
}  // namespace platform

// The resend countdown of the SMS-code screens, a small state machine over the code label:
// idle (the label reads "获取验证码", no request running) -> requesting (a code request sent) ->
// counting ("60", then one less on each one-second tick down to 0; the 61st tick reads
// "获取验证码" again) -> idle. A refused or lost request goes back to idle. While requesting or
// counting a new request is refused. Main thread only; the timer runs on the main run loop and
// stops when the countdown goes.
class SmsCodeCountdown {
 public:
  static constexpr const char* kIdleText = "获取验证码";
  static constexpr const char* kStartText = "60";

  explicit SmsCodeCountdown(std::shared_ptr<UILabel> label);
  ~SmsCodeCountdown();
  SmsCodeCountdown(const SmsCodeCountdown&) = delete;
  SmsCodeCountdown& operator=(const SmsCodeCountdown&) = delete;

  // The screens' `_isYanZhengSuccess`: a request or its countdown is under way.
  bool isYanZhengSuccess() const { return requesting_; }
  bool isCounting() const;
  // Marks a request as sent; false (nothing changes) while one is under way.
  bool beginRequest();
  // After beginRequest: posts "valid/queryByMobileCode.do" for `mobile` with `validType` (1 a
  // number of an account, 0 a number to be newly bound) and follows its answer; a refusal shows
  // the server's message. The number is logged masked.
  void requestCode(const std::string& mobile, int64_t validType);
  // The code label's tap on a screen where the user types the number: a `mobile` that is not a
  // mobile number shows `badNumberText` and sends nothing (false); while a request or its
  // countdown is under way nothing is sent; else `codeField` (when given) takes the focus and the
  // code is requested as requestCode does. True when the number was accepted.
  bool tapForCode(const std::string& mobile, int64_t validType, const std::string& badNumberText,
                  UITextField* codeField);
  // The request's answer: accepted starts the countdown at "60"; refused returns to idle.
  void requestAnswered(bool accepted);
  // The request got no answer: back to idle.
  void requestLost() { requesting_ = false; }
  // One tick (`timeChange:`).
  void timeChange();
  // A successful code check: the timer stops, the label keeps its number, the flag stays.
  void stopTimer();
  // A refused code check: once the countdown has ended, a new request is allowed.
  void checkRefused();

 private:
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<platform::Timer> timer_;
  bool requesting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
