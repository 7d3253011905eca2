/*
 * Builds the overlays, back item, chat stack and table parts that several screens share. The
 * functions keep no state between calls: each works on the view, screen or cell it is handed.
 * Overlays are ordinary subviews, so hideAllOverlays finds them again by their type and nobody has
 * to remember what showWaiting or showToast put up. An error toast is the text from ErrorCodeText
 * passed on to showToast, which then hides it after its default time.
 */
#include "app/ChatRoom/GroupScreenTools.h"

#include <vector>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "engine/client/ECError.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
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
  // The loop walks its own copy of the list, whose shared pointers also keep the subviews alive,
  // so an overlay leaving the view while it is hidden cannot disturb the iteration.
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

// `action` must hold a callable: an empty std::function would throw when the item is tapped.
std::shared_ptr<UIBarButtonItem> backItem(std::function<void()> action) {
  return std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("title_bar_back")->imageWithRenderingMode(
          UIImageRenderingModeAlwaysOriginal),
      UIBarButtonItemStyleDone, [action = std::move(action)](UIBarButtonItem&) { action(); });
}

bool openChatOverFirstScreen(UIViewController& screen, const std::string& sessionId,
                             bool animated) {
  std::shared_ptr<UINavigationController> navigation = screen.navigationController();
  // The emptiness test also guards the front() below.
  if (!navigation || navigation->viewControllers().empty()) return false;
  auto chat = std::make_shared<ChatViewController>(sessionId);
  // Screens between the first one and the chat are dropped: [home, search, apply] becomes [home,
  // chat], so going back from the chat leads home.
  navigation->setViewControllers({navigation->viewControllers().front(), chat}, animated);
  return true;
}

std::shared_ptr<UITableView> addMemberTable(UIViewController& screen,
                                            std::weak_ptr<UITableViewDataSource> dataSource,
                                            std::weak_ptr<UITableViewDelegate> delegate) {
  auto table = std::make_shared<UITableView>(screen.view()->bounds(), UITableViewStylePlain);
  table->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  table->setTableFooterView(std::make_shared<UIView>());
  table->backgroundView = std::make_shared<UIView>();
  table->backgroundColor = UIColor::whiteColor();
  // The table holds both only weakly, so the caller must keep them alive.
  table->setDataSource(std::move(dataSource));
  table->setDelegate(std::move(delegate));
  screen.view()->addSubview(table);
  return table;
}

void addNameAndNumberLabels(UITableViewCell& cell, double nameWidth,
                            std::shared_ptr<UILabel>& nameLabel,
                            std::shared_ptr<UILabel>& numberLabel) {
  nameLabel = std::make_shared<UILabel>(CGRectMake(70, 10, nameWidth, 25));
  nameLabel->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  cell.contentView()->addSubview(nameLabel);
  // The number label is placed from the name label's frame: with a `nameWidth` of 200 the name
  // covers y 10 to 35, and the number starts at (70, 35), 200 wide, ending at 50.
  const CGRect name = nameLabel->frame();
  numberLabel = std::make_shared<UILabel>(
      CGRectMake(name.origin.x, CGRectGetMaxY(name), name.size.width, 15));
  numberLabel->font = UIFont::systemFontOfSize(13);
  numberLabel->textColor = UIColor::grayColor();
  numberLabel->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  cell.contentView()->addSubview(numberLabel);
}

}  // namespace GroupScreenTools
