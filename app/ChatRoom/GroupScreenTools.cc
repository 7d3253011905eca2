#include "app/ChatRoom/GroupScreenTools.h"

#include <vector>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "engine/client/ECError.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace GroupScreenTools {

namespace {
constexpr double kToastMargin = 10;
}  // namespace

std::shared_ptr<ProgressHUD> showWaiting(UIView& view, const std::string& text) {
  std::shared_ptr<ProgressHUD> hud = ProgressHUD::showHUDAddedTo(view, true);
  hud->labelText = text;
  hud->removeFromSuperViewOnHide = true;
  return hud;
}

void hideAllOverlays(UIView& view, bool animated) {
  const std::vector<std::shared_ptr<UIView>> subviews = view.subviews();
  for (const auto& subview : subviews) {
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(subview)) hud->hide(animated);
  }
}

void showToast(UIView& view, const std::string& text, bool asDetail, double seconds) {
  std::shared_ptr<ProgressHUD> hud = ProgressHUD::showHUDAddedTo(view, true);
  hud->mode = ProgressHUDModeText;
  (asDetail ? hud->detailsLabelText : hud->labelText) = text;
  hud->margin = kToastMargin;
  hud->removeFromSuperViewOnHide = true;
  hud->hide(true, seconds);
}

void showErrorToast(UIView& view, const ECError& error, bool asDetail) {
  showToast(view, ErrorCodeText::of(error), asDetail);
}

std::shared_ptr<UIBarButtonItem> backItem(std::function<void()> action) {
  return std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("title_bar_back")->imageWithRenderingMode(
          UIImageRenderingModeAlwaysOriginal),
      UIBarButtonItemStyleDone, [action = std::move(action)](UIBarButtonItem&) { action(); });
}

bool openChatOverFirstScreen(UIViewController& screen, const std::string& sessionId,
                             bool animated) {
  std::shared_ptr<UINavigationController> navigation = screen.navigationController();
  if (!navigation || navigation->viewControllers().empty()) return false;
  auto chat = std::make_shared<ChatViewController>(sessionId);
  navigation->setViewControllers({navigation->viewControllers().front(), chat}, animated);
  return true;
}

}  // namespace GroupScreenTools
