/*
 * Collects the new number and its code, has the server check them, then asks for the change
 * itself. `tap` must have accepted a number once before `xiYiBuAction` sends anything. The check's
 * answer holds the screen weakly and is dropped if the screen has gone, while the change is sent
 * by a static method that needs no screen.
 */
#include "app/shell/SuccessChangeMobileViewController.h"

#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Log.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr int64_t kNewNumber = 0;  // validType of a number to be newly bound

}  // namespace

void SuccessChangeMobileViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  buildForm(270, "更换手机号后，下次登录可使用新手机号", /*numberRow=*/true, "完成");
}

void SuccessChangeMobileViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  hideBars(animated);
}

void SuccessChangeMobileViewController::tap() {
  view()->endEditing(true);
  // The flag is also set when a countdown is under way and no code is sent, since `tapForCode`
  // then returns true as well. Nothing here resets it.
  if (countdown_->tapForCode(field(kPhoneTag)->text(), kNewNumber, kBadNumber, nullptr)) {
    _shouJiHaoExist = true;
  }
}

void SuccessChangeMobileViewController::xiYiBuAction() {
  if (!_shouJiHaoExist) {
    MyAlertView::showPrompt(kBadNumber);
    return;
  }
  // The number changed to is the one whose code is checked now, whatever the field holds when
  // the answer comes.
  const std::string mobile = field(kPhoneTag)->text();
  std::weak_ptr<SuccessChangeMobileViewController> weak =
      sharedAs<SuccessChangeMobileViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kCheckPath, {{"mobile", mobile}, {"validCode", field(kCodeTag)->text()}},
      [weak, mobile](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply.success) {
          self->checkRefused();
          return;
        }
        self->countdown_->stopTimer();
        // The change is sent before the pop and not waited for, so the screen may be gone when its
        // answer comes; `changeMobile` captures just the number for that reason.
        changeMobile(mobile);
        auto navigation = self->navigationController();
        // Index 1 is the second screen: a stack of four goes back to two. The size check keeps the
        // index in range.
        if (navigation && navigation->viewControllers().size() > 1) {
          navigation->popToViewController(navigation->viewControllers()[1].get(), true);
        }
      },
      [](const platform::HTTPError&) {});
}

void SuccessChangeMobileViewController::changeMobile(const std::string& mobile) {
  platform::Log::info("SuccessChangeMobileViewController",
                      "number change to " + platform::Log::maskedPhone(mobile));
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kChangePath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}, {"mobile", mobile}},
      [mobile](const PostDataReply& reply) {
        // On a refusal or a lost request the stored number stays as it was, and the user is shown
        // nothing from here.
        if (!reply.success) return;
        AppUserDefaults::setObject(mobile, AppUserDefaults::kMobile);
        AppUserDefaults::synchronize();
      },
      [](const platform::HTTPError&) {});
}
