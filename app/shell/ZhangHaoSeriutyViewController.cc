/*
 * Shows the account security table and carries out its actions: changing the phone number or
 * password, and binding or unbinding WeChat, QQ and Weibo. The user defaults decide whether a
 * social account counts as bound when its row is built. Building the row also records in
 * `_buttonChangeArr` what a tap will do, and the button's tag leads from the tap to that entry and
 * to the account's `Binding`. Defaults, button look and entry change together, and only after the
 * server has accepted the request.
 */
#include "app/shell/ZhangHaoSeriutyViewController.h"

#include <string_view>
#include <utility>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/ChangeMobileViewController.h"
#include "app/shell/ChangePasswordViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/SocialClient.h"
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

namespace {

using Service = platform::SocialClient::Service;

// Social buttons are tagged 100 + row + 1, so rows 0 to 2 get 101 to 103 and use entries 1 to 3 of
// `_buttonChangeArr`. `kWeChatTag` and `kQQTag` must match the first two, or a row's name and its
// account would differ.
constexpr int64_t kTagBase = 100;

// Layout numbers are meant for a 375-point width; on a 414-point screen each is multiplied by
// 1.104.
double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

// The social account of a button: its service, keyType and user-defaults key. Any tag but
// WeChat's and QQ's is Weibo.
struct Binding {
  Service service;
  int64_t keyType;
  // A view that owns no text: the callbacks keep copies of the binding, so the key must outlive
  // the requests.
  std::string_view key;
};

Binding bindingOf(int64_t tag) {
  if (tag == ZhangHaoSeriutyViewController::kWeChatTag) {
    return {Service::kWeChat, 1, AppUserDefaults::kWeChatKey};
  }
  if (tag == ZhangHaoSeriutyViewController::kQQTag)
    return {Service::kQQ, 2, AppUserDefaults::kQqKey};
  return {Service::kSina, 0, AppUserDefaults::kSina};
}

// Sets title, colour and background together, so that a button never shows a mix of both states.
void setLook(UIButton& button, bool bound) {
  button.setTitle(bound ? "解绑" : "绑定", UIControlStateNormal);
  button.setTitleColor(bound ? UIColor(0.65, 0.65, 0.66, 1) : UIColor::whiteColor(),
                       UIControlStateNormal);
  button.setBackgroundImage(UIImage::imageNamed(bound ? "user_jiebang" : "user_bangding"),
                            UIControlStateNormal);
}

}  // namespace

// Builds the subviews without frames; `showData` places them, since the layout depends on the row.
ZhangHaoSeriutyTableViewCell::ZhangHaoSeriutyTableViewCell(UITableViewCellStyle style,
                                                           std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  headImageView = std::make_shared<UIImageView>();
  label = std::make_shared<UILabel>();
  label->textColor = UIColor::blackColor();
  label->font = UIFont::systemFontOfSize(16 * scale());
  button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->layer().cornerRadius = 5 * scale();
  button->setClipsToBounds(true);
  button->titleLabel()->font = UIFont::systemFontOfSize(16 * scale());
  lineImageView = std::make_shared<UIImageView>();
  lineImageView->backgroundColor = UIColor(0.89, 0.89, 0.90, 1);
  for (const auto& view : std::initializer_list<std::shared_ptr<UIView>>{headImageView, label,
                                                                         button, lineImageView}) {
    contentView()->addSubview(view);
  }
}

// Reads `isFirst` and `isSecondRow`, so the caller must set both first. Without an icon the text
// starts at 12; with one it starts at 12 + 33.5 + 10 = 55.5, before scaling.
void ZhangHaoSeriutyTableViewCell::showData(const std::string& image, const std::string& text) {
  const double s = scale();
  label->setText(text);
  double x = 12 * s;
  if (!isFirst) {
    headImageView->image = UIImage::imageNamed(image);
    headImageView->setFrame(CGRectMake(12 * s, 9 * s, 33.5 * s, 33.5 * s));
    x = 12 * s + 33.5 * s + 10 * s;
  }
  // Set in both directions, because a reused cell may come from a row of the other kind.
  headImageView->setHidden(isFirst);
  label->setFrame(CGRectMake(x, 18 * s, 100 * s, 14 * s));
  // Only the password row has no button; there the row itself is tapped.
  button->setHidden(isFirst && isSecondRow);
  if (!button->isHidden()) button->setFrame(CGRectMake(300 * s, 9 * s, 63.5 * s, 32 * s));
  // The line takes the last point of the 50-point row, so at scale 1 it lies at y = 49.
  lineImageView->setFrame(
      CGRectMake(0, 50 * s - 1, UIScreen::mainScreen()->bounds().size.width, 1));
}

void ZhangHaoSeriutyViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("账号安全");
  view()->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  backIcon();
  // Runs before the table gets its data source, because building a cell reads these arrays.
  tableViewData();
  _tableView = std::make_shared<UITableView>(view()->bounds(), UITableViewStylePlain);
  _tableView->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  _tableView->scrollEnabled = false;
  _tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  _tableView->setDelegate(sharedAs<ZhangHaoSeriutyViewController>());
  _tableView->setDataSource(sharedAs<ZhangHaoSeriutyViewController>());
  _tableView->registerClass<ZhangHaoSeriutyTableViewCell>(kCellIdentifier);
  view()->addSubview(_tableView);
}

void ZhangHaoSeriutyViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

void ZhangHaoSeriutyViewController::tableViewData() {
  _buttonChangeArr.assign(4, false);
  // Both arrays share one index: entries 0 and 1 are the rows of the first section, 2 to 4 those
  // of the second. The row counts returned below must add up to their length.
  _imageArr = {"", "", "user_weixin", "user_qq", "user_weibo"};
  _nameArr = {"手机号码", "修改密码", "微信账号", "QQ帐号", "微博账号"};
}

int64_t ZhangHaoSeriutyViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

int64_t ZhangHaoSeriutyViewController::tableViewNumberOfRowsInSection(UITableView&,
                                                                      int64_t section) {
  return section == 0 ? 2 : 3;
}

std::shared_ptr<UITableViewCell> ZhangHaoSeriutyViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZhangHaoSeriutyTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<ZhangHaoSeriutyTableViewCell>(UITableViewCellStyleDefault,
                                                          kCellIdentifier);
  }
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  // A reused cell still carries its earlier target; without this, one tap would run the action
  // more than once.
  cell->button->removeTarget(UIControlEventTouchUpInside);
  // The controller owns the table and so its cells; a strong pointer in the button's target would
  // close a cycle.
  std::weak_ptr<ZhangHaoSeriutyViewController> weak = sharedAs<ZhangHaoSeriutyViewController>();
  const auto target = [weak](UIControl& sender) {
    if (auto self = weak.lock()) self->buttonClickAction(static_cast<UIButton&>(sender));
  };
  if (indexPath.section == 0) {
    cell->isFirst = true;
    cell->isSecondRow = indexPath.row == 1;
    cell->showData("", _nameArr[indexPath.row == 0 ? 0 : 1]);
    if (indexPath.row == 0) {
      // `setLook` writes "解绑" as the title, so "更改" has to be set after it.
      setLook(*cell->button, /*bound=*/true);
      cell->button->setTitle("更改", UIControlStateNormal);
      cell->button->tag = kPhoneTag;
      cell->button->addTarget(target, UIControlEventTouchUpInside);
    }
    return cell;
  }
  cell->isFirst = false;
  cell->isSecondRow = false;
  // Skips the two entries of the first section: row 1 gives entry 3, "QQ帐号".
  const size_t entry = static_cast<size_t>(indexPath.row + 2);
  if (entry >= _nameArr.size()) return cell;
  cell->showData(_imageArr[entry], _nameArr[entry]);
  cell->button->addTarget(target, UIControlEventTouchUpInside);
  const int64_t tag = kTagBase + indexPath.row + 1;
  // A stored key of any value means bound; only a null counts as unbound.
  const bool bound = !AppUserDefaults::objectForKey(bindingOf(tag).key).is_null();
  setLook(*cell->button, bound);
  // The entry holds the opposite of bound: true means that the next tap binds, false that it
  // unbinds.
  _buttonChangeArr[static_cast<size_t>(tag - kTagBase)] = !bound;
  cell->button->tag = tag;
  return cell;
}

CGFloat ZhangHaoSeriutyViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                        const NSIndexPath&) {
  return 50 * s();
}

CGFloat ZhangHaoSeriutyViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t) {
  return 16 * s();
}

std::shared_ptr<UIView> ZhangHaoSeriutyViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                                       int64_t) {
  auto header = std::make_shared<UIView>();
  header->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  return header;
}

void ZhangHaoSeriutyViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                                     const NSIndexPath& indexPath) {
  // The phone row reacts through its button alone, and the social rows do too.
  if (indexPath.section != 0 || indexPath.row != 1) return;
  if (auto navigation = navigationController()) {
    navigation->pushViewController(std::make_shared<ChangePasswordViewController>(), true);
  }
}

void ZhangHaoSeriutyViewController::buttonClickAction(UIButton& sender) {
  if (sender.tag == kPhoneTag) {
    if (auto navigation = navigationController()) {
      navigation->pushViewController(std::make_shared<ChangeMobileViewController>(), true);
    }
    return;
  }
  // A tag below 100 turns into a huge unsigned number, so the one comparison below rejects tags on
  // both sides of the range.
  const size_t index = static_cast<size_t>(sender.tag - kTagBase);
  if (index >= _buttonChangeArr.size()) return;
  // The replies arrive later, and the shared pointer keeps the button alive until they have
  // updated it.
  auto button = sender.sharedAs<UIButton>();
  if (_buttonChangeArr[index]) {
    bind(button);
  } else {
    unbind(button);
  }
}

// Works in two stages: the service's own sign-in first, then a request that ties the account's
// `usid` to the signed-in user. A failed sign-in or a missing account ends it quietly, while a
// refusal by the server shows its message.
void ZhangHaoSeriutyViewController::bind(const std::shared_ptr<UIButton>& button) {
  const int64_t tag = button->tag;
  const Binding binding = bindingOf(tag);
  auto& social = platform::SocialClient::shared();
  std::weak_ptr<ZhangHaoSeriutyViewController> weak = sharedAs<ZhangHaoSeriutyViewController>();
  social.signIn(
      binding.service, sharedAs<ZhangHaoSeriutyViewController>(),
      [weak, button, binding, tag](bool success) {
        auto self = weak.lock();
        if (!self || !success) return;
        auto account = platform::SocialClient::shared().account(binding.service);
        if (!account) return;
        const std::string usid = account->usid;
        PostDataRequest::sharedInstance().postDataRequestForReply(
            kBindPath,
            {{"otherKey", usid},
             {"keyType", binding.keyType},
             {"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}},
            [weak, button, binding, tag, usid](const PostDataReply& reply) {
              auto self = weak.lock();
              if (!self) return;
              if (!reply.success) {
                std::make_shared<MyAlertView>("提示", reply.message, std::nullopt, "确定")->show();
                return;
              }
              // Stores the same `usid` that was sent, captured by the callback, instead of asking
              // the social client again.
              AppUserDefaults::setObject(usid, binding.key);
              AppUserDefaults::synchronize();
              setLook(*button, /*bound=*/true);
              // From now on a tap on this button unbinds.
              self->_buttonChangeArr[static_cast<size_t>(tag - kTagBase)] = false;
            },
            [](const platform::HTTPError&) {});
      });
  if (binding.service != Service::kQQ) social.fetchProfile(binding.service);
}

// Needs no sign-in with the service: the user's id and the `keyType` tell the server which account
// to release.
void ZhangHaoSeriutyViewController::unbind(const std::shared_ptr<UIButton>& button) {
  const int64_t tag = button->tag;
  const Binding binding = bindingOf(tag);
  std::weak_ptr<ZhangHaoSeriutyViewController> weak = sharedAs<ZhangHaoSeriutyViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kUnbindPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"keyType", binding.keyType}},
      [weak, button, binding, tag](const PostDataReply& reply) {
        auto self = weak.lock();
        // On a refusal the stored key, the look and the entry stay as they were, so the row still
        // shows the account as bound and can be tapped again.
        if (!self || !reply.success) return;
        // Removing the key makes the row come up as unbound the next time its cell is built; the
        // two lines below bring the visible button and its entry into line at once.
        AppUserDefaults::removeObjectForKey(binding.key);
        setLook(*button, /*bound=*/false);
        self->_buttonChangeArr[static_cast<size_t>(tag - kTagBase)] = true;
      },
      [](const platform::HTTPError&) {});
}
