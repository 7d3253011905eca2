#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITextView.h"

class UIView;

// The feedback screen, titled "建议反馈": up to 100 characters (UTF-16 units) in a text view that
// holds the hint while empty, sent with "发送" as "feedBack/saveFeedBack.do". The answer's
// message shows under "谢谢"; after a success its "确定" pops the screen. Nothing is sent
// without text or without a stored user id. Main thread only; create with std::make_shared.
class AdvinceViewController : public BaseViewController, public UITextViewDelegate {
 public:
  static constexpr const char* kPath = "feedBack/saveFeedBack.do";
  static constexpr const char* kHint = "写下你的意见吧，最多100字哦！";
  static constexpr const char* kTooLong = "字数超过100";
  static constexpr const char* kThanks = "谢谢";
  static constexpr size_t kMaxLength = 100;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // UITextViewDelegate
  bool textViewShouldBeginEditing(UITextView& textView) override;
  void textViewDidChange(UITextView& textView) override;
  void textViewDidEndEditing(UITextView& textView) override;
  bool textViewShouldChangeTextInRange(UITextView& textView, NSRange range,
                                       const std::string& text) override;

  void faSongCliclAction();

  std::shared_ptr<UITextView> _textView;
};
