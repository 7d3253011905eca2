/*
 * Lets the user write feedback in one text view and posts it. The hint is kept as the view's real
 * text, so the editing callbacks put it in and take it out and the send action has to recognise
 * it. Sending first ends editing, which lets the end-of-editing callback turn blank input back
 * into the hint before the text is read. The reply is shown in an alert, whose button leaves the
 * screen after a success.
 */
#include "app/shell/AdvinceViewController.h"

#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Text.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kGrey = 0.97;

}  // namespace

void AdvinceViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("建议反馈");
  backIcon();
  view()->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  // The controller owns the navigation item and, through it, the button; a strong capture in the
  // button's action would close a cycle and keep the screen alive.
  std::weak_ptr<AdvinceViewController> weak = sharedAs<AdvinceViewController>();
  auto send = std::make_shared<UIBarButtonItem>("发送", UIBarButtonItemStylePlain,
                                                [weak](UIBarButtonItem&) {
                                                  if (auto self = weak.lock())
                                                    self->faSongCliclAction();
                                                });
  send->tintColor = Helper::colorWithHexString("333333", 1);
  navigationItem()->setRightBarButtonItem(send);

  // With s() at 1 and a view 375 wide, the box is 355 x 250 and the text view in it 335 x 200,
  // inset by 10 at the sides and 5 at the top.
  auto box = std::make_shared<UIView>(
      CGRectMake(10 * s(), 10 * s(), view()->bounds().size.width - 20 * s(), 250 * s()));
  box->backgroundColor = UIColor::whiteColor();
  box->layer().cornerRadius = 5;
  box->setClipsToBounds(true);
  _textView = std::make_shared<UITextView>(
      CGRectMake(10 * s(), 5 * s(), box->bounds().size.width - 20 * s(), 200 * s()));
  _textView->setText(kHint);
  _textView->textColor = UIColor(0.58, 0.59, 0.60, 1);
  _textView->setFont(UIFont::systemFontOfSize(18));
  _textView->scrollEnabled = false;
  _textView->setDelegate(sharedAs<AdvinceViewController>());
  box->addSubview(_textView);
  view()->addSubview(box);
}

void AdvinceViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    // An opaque bar, so the content is laid out below it and the box's small top margin is not
    // hidden.
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

bool AdvinceViewController::textViewShouldBeginEditing(UITextView& textView) {
  // Clears the hint before the first character arrives; otherwise the typing would be added to it.
  // Text already written is kept when editing starts again.
  if (textView.text() == kHint) textView.setText("");
  return true;
}

void AdvinceViewController::textViewDidChange(UITextView& textView) {
  // Counts UTF-16 units, so an emoji outside the basic plane counts as 2. Exactly 100 passes; 101
  // is cut.
  if (platform::Text::utf16Length(textView.text()) <= kMaxLength) return;
  auto alert = std::make_shared<MyAlertView>("提示", kTooLong, std::nullopt, "确定");
  alert->show();
  // A pair of units that straddles the limit is dropped whole: 99 letters and a two-unit emoji
  // become the 99 letters. The result is within the limit, so handling it again would return at
  // the first line.
  textView.setText(platform::Text::substringToIndex(textView.text(), kMaxLength));
}

void AdvinceViewController::textViewDidEndEditing(UITextView& textView) {
  // Spaces alone count as blank, which is what lets faSongCliclAction() do without a blank check
  // of its own.
  if (Helper::isBlankString(textView.text())) textView.setText(kHint);
}

bool AdvinceViewController::textViewShouldChangeTextInRange(UITextView& textView, NSRange,
                                                            const std::string& text) {
  // Return arrives as a lone line break and serves as "done": resigning triggers
  // textViewDidEndEditing(), and false keeps the break out. Pasted text that has a break among
  // other characters is accepted.
  if (text != "\n") return true;
  textView.resignFirstResponder();
  return false;
}

void AdvinceViewController::faSongCliclAction() {
  // Must come before the text is read: if the user is still editing, this puts the hint back in
  // place of blanks, and the check below then stops the request.
  view()->endEditing(true);
  // Sent as written; leading and trailing spaces are not trimmed.
  const std::string text = _textView->text();
  if (text.empty() || text == kHint) return;
  const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  if (userId.is_null()) return;  // a signed-out user has nobody to send for
  // The reply can arrive after the screen has gone. The alert needs no controller and is shown
  // regardless; just the pop depends on `self`.
  std::weak_ptr<AdvinceViewController> weak = sharedAs<AdvinceViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kPath, {{"descContent", text}, {"uId", userId}},
      [weak](const PostDataReply& reply) {
        auto alert = std::make_shared<MyAlertView>(kThanks, reply.message, std::nullopt, "确定");
        // A refusal gets no callback, so its button merely closes the alert and the text stays for
        // another try.
        if (reply.success) {
          alert->setBtnClickCallBack([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto navigation = self->navigationController())
              navigation->popViewControllerAnimated(true);
          });
        }
        alert->show();
      },
      [](const platform::HTTPError&) {});
}
