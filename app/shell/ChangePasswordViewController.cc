/*
 * Shows a three-row password form and submits it. The rows are table cells whose text fields are
 * tagged by row; sureBtnClick finds them again by tag, gathers their texts in the order old, new,
 * repeat, and hands them to changePassWord. That method compares the two new entries on the phone,
 * posts the change, and on success leaves the screen once the user has answered the alert. The row
 * order is thus shared by the captions, the tags and the text list.
 */
#include "app/shell/ChangePasswordViewController.h"

#include <utility>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"

namespace {

// Factor from a 375-point-wide design to the actual screen: 1 at 375, 1.104 at 414.
double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

// Creates the subviews without frames; showData places them, so a cell has no visible content
// until it is called.
ChangePasswordTableViewCell::ChangePasswordTableViewCell(UITableViewCellStyle style,
                                                         std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  headImageView = std::make_shared<UILabel>();
  headImageView->textColor = UIColor::blackColor();
  headImageView->font = UIFont::systemFontOfSize(16 * scale());
  label = std::make_shared<UITextField>();
  label->textColor = UIColor(0.62, 0.63, 0.63, 1);
  label->font = UIFont::systemFontOfSize(16 * scale());
  // Passwords are never shown in clear.
  label->secureTextEntry = true;
  lineImageView = std::make_shared<UIImageView>();
  lineImageView->backgroundColor = UIColor(0.89, 0.89, 0.90, 1);
  contentView()->addSubview(headImageView);
  contentView()->addSubview(label);
  contentView()->addSubview(lineImageView);
}

void ChangePasswordTableViewCell::showData(const std::string& caption,
                                           const std::string& placeholder) {
  const double s = scale();
  headImageView->setFrame(CGRectMake(12 * s, 17 * s, 65 * s, 14 * s));
  headImageView->setText(caption);
  // The field starts after the left margin, the caption and a gap: 12 + 65 + 26 = 103 at scale 1,
  // and ends at 303.
  label->setFrame(CGRectMake(12 * s + 65 * s + 26 * s, 15 * s, 200 * s, 18 * s));
  label->placeholder = placeholder;
  // A one-point line at the bottom edge of the row, y = 49 at scale 1. The 50 here must match the
  // height returned by tableViewHeightForRowAtIndexPath, or the line leaves the edge.
  lineImageView->setFrame(
      CGRectMake(0, 50 * s - 1, UIScreen::mainScreen()->bounds().size.width, 1));
}

void ChangePasswordViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("修改密码");
  view()->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  backIcon();
  // The captions and placeholders are paired by index, so both lists need the same length and
  // order.
  _imageArr = {"旧密码", "新密码", "确认密码"};
  _nameArr = {"请输入旧密码", "请输入新密码", "重复新密码"};
  const CGRect bounds = view()->bounds();
  // At scale 1 the three rows end at 15 + 3 * 50 = 165, which leaves 35 points above the button at
  // 200. A fourth row would run under the button.
  _tableView = std::make_shared<UITableView>(
      CGRectMake(0, 15 * s(), bounds.size.width, bounds.size.height), UITableViewStylePlain);
  _tableView->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  _tableView->scrollEnabled = false;
  _tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  _tableView->setDelegate(sharedAs<ChangePasswordViewController>());
  _tableView->setDataSource(sharedAs<ChangePasswordViewController>());
  // Registered under the same identifier that the cell method dequeues with.
  _tableView->registerClass<ChangePasswordTableViewCell>(kCellIdentifier);
  view()->addSubview(_tableView);

  auto sure = UIButton::buttonWithType(UIButtonTypeCustom);
  sure->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  sure->setTitle(std::string("确认修改"), UIControlStateNormal);
  sure->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  sure->setFrame(CGRectMake(50, 200 * s(), bounds.size.width - 100, 60));
  sure->layer().cornerRadius = 5;
  sure->setClipsToBounds(true);
  sure->addTarget(weakAction(&ChangePasswordViewController::sureBtnClick),
                  UIControlEventTouchUpInside);
  // Added after the table, whose frame also covers this area, so that the button lies on top and
  // gets the touches.
  view()->addSubview(sure);
}

// The bars belong to the navigation and tab controllers and are shared with screens that hide
// them, so their state is set again on each appearance.
void ChangePasswordViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

int64_t ChangePasswordViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  // Must equal the length of the caption and placeholder lists; a row beyond them would get a cell
  // without texts or tag.
  return 3;
}

std::shared_ptr<UITableViewCell> ChangePasswordViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ChangePasswordTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) {
    cell =
        std::make_shared<ChangePasswordTableViewCell>(UITableViewCellStyleDefault, kCellIdentifier);
  }
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  const size_t row = static_cast<size_t>(indexPath.row);
  if (row < _imageArr.size()) {
    // Row 0 gets kOldTag and the next rows the numbers after it, so kNewTag and kRepeatTag have to
    // be kOldTag + 1 and kOldTag + 2 for sureBtnClick to find them. It is set on each pass because
    // a reused cell may bring another row's tag.
    cell->label->tag = kOldTag + indexPath.row;
    cell->showData(_imageArr[row], _nameArr[row]);
  }
  return cell;
}

CGFloat ChangePasswordViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                       const NSIndexPath&) {
  return 50 * s();
}

void ChangePasswordViewController::sureBtnClick() {
  std::vector<std::string> texts;
  // This order fixes the indexes changePassWord relies on: 0 old, 1 new, 2 repeat. A field that is
  // not found adds an empty text, so the later ones keep their places.
  for (int64_t tag : {kOldTag, kNewTag, kRepeatTag}) {
    auto field = std::dynamic_pointer_cast<UITextField>(_tableView->viewWithTag(tag));
    texts.push_back(field ? field->text() : "");
  }
  changePassWord(texts);
}

void ChangePasswordViewController::changePassWord(const std::vector<std::string>& texts) {
  // A shorter list is dropped without a prompt, before any index is read.
  if (texts.size() < 3) return;
  // Only the two new entries are compared here, and a mismatch sends nothing. Whether the old
  // password is right is left to the server's reply.
  if (texts[2] != texts[1]) {
    MyAlertView::showPrompt(kDiffer);
    return;
  }
  std::weak_ptr<ChangePasswordViewController> weak = sharedAs<ChangePasswordViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"passWord", texts[1]},
       {"oldPassWord", texts[0]}},
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // A refusal shows the server's message and keeps the screen with its entries, so the user
        // can correct them and try again.
        if (!reply.success) {
          MyAlertView::showPrompt(reply.message);
          return;
        }
        // Ends editing first, so the keyboard is gone when the alert appears.
        self->view()->endEditing(true);
        auto alert = std::make_shared<MyAlertView>("提示", reply.message, std::nullopt, "确定");
        // The screen closes only when the alert is answered. It may have gone by then, so it and
        // its navigation controller are looked up at that moment and the pop is skipped if either
        // is missing.
        alert->setBtnClickCallBack([weak] {
          auto screen = weak.lock();
          auto navigation = screen ? screen->navigationController() : nullptr;
          if (navigation) navigation->popViewControllerAnimated(true);
        });
        alert->show();
      },
      [](const platform::HTTPError&) {});
}
