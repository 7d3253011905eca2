/*
 * Shows a fixed table whose rows come from two parallel arrays, one of pictures and one of texts.
 * viewDidLoad builds the table, makes this controller its delegate and data source and registers
 * the cell class; after that the table asks for the row count, heights and cells. The row index is
 * what ties it together: it picks the picture, the text and, on a tap, the service posted to, so
 * the arrays and the tap handler must keep the same order.
 */
#include "app/social/YaoQingMyFriendViewController.h"

#include "platform/foundation/Settings.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kRowHeight = 50;  // scaled

// Scale for lengths laid out on a width of 375: 1 on a screen that wide, 2 on one of 750.
double unit() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

// Adds the subviews once, with empty frames; showData places them, so a reused cell gains no
// second set.
YaoQingMyFriendTableViewCell::YaoQingMyFriendTableViewCell(UITableViewCellStyle style,
                                                           std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  headImageView = std::make_shared<UIImageView>(CGRectZero);
  label = std::make_shared<UILabel>(CGRectZero);
  lineImageView = std::make_shared<UIView>(CGRectZero);
  contentView()->addSubview(headImageView);
  contentView()->addSubview(label);
  contentView()->addSubview(lineImageView);
}

void YaoQingMyFriendTableViewCell::showData(const std::string& image, const std::string& text) {
  const double s = unit();
  headImageView->setFrame(CGRectMake(12 * s, 9 * s, 33.5 * s, 33.5 * s));
  headImageView->image = UIImage::imageNamed(image);
  // Starts from the picture's right edge, so the picture's frame must be set first: 12 + 33.5 + 10
  // puts the text at 55.5 scaled units.
  label->setFrame(
      CGRectMake(CGRectGetMaxX(headImageView->frame()) + 10 * s, 18 * s, 100 * s, 14 * s));
  label->font = UIFont::systemFontOfSize(16 * s);
  label->textColor = UIColor::blackColor();
  label->setText(text);
  // The line stays one point thick at any scale and takes the row's last point, y = 49 when the
  // scale is 1.
  lineImageView->setFrame(
      CGRectMake(0, kRowHeight * s - 1, UIScreen::mainScreen()->bounds().size.width, 1));
  lineImageView->backgroundColor = UIColor(0.89, 0.89, 0.90, 1);
}

void YaoQingMyFriendViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText(kTitle);
  view()->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  backIcon();
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 15, bounds.size.width, bounds.size.height), UITableViewStylePlain);
  tableView->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  tableView->scrollEnabled = false;
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  // sharedAs needs this controller to be owned by a shared_ptr already, so this setup cannot move
  // into a constructor.
  tableView->setDelegate(sharedAs<YaoQingMyFriendViewController>());
  tableView->setDataSource(sharedAs<YaoQingMyFriendViewController>());
  tableView->registerClass<YaoQingMyFriendTableViewCell>(kCellIdentifier);
  view()->addSubview(tableView);
}

// Runs at each appearance, unlike viewDidLoad, so the bars are set again after another screen has
// changed them.
void YaoQingMyFriendViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, animated);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
}

int64_t YaoQingMyFriendViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(kNames.size());
}

CGFloat YaoQingMyFriendViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                        const NSIndexPath&) {
  // showData places the bottom line from the same kRowHeight; a different height here would move
  // the line off the row's edge.
  return kRowHeight * s();
}

std::shared_ptr<UITableViewCell> YaoQingMyFriendViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<YaoQingMyFriendTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const size_t row = static_cast<size_t>(indexPath.row);
  // A negative row turns into a huge size_t, so this one comparison keeps both array reads in
  // range.
  if (!cell || row >= kNames.size()) return cell;
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  cell->showData(kImages[row], kNames[row]);
  return cell;
}

void YaoQingMyFriendViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                                     const NSIndexPath& indexPath) {
  using Service = platform::SocialClient::Service;
  // Follows the order of kNames and kImages; a row added to them would post to Sina until it gets
  // a case here.
  const Service target = indexPath.row == 0   ? Service::kWeChat
                         : indexPath.row == 1 ? Service::kQQ
                                              : Service::kSina;
  platform::SocialClient::shared().postSNS(
      target, platform::Settings::text(kSiteHostSetting, kDefaultSiteHost),
      sharedAs<YaoQingMyFriendViewController>(), [](int /*responseCode*/) {});
}
