/*
 * Shows a fixed list of report reasons and posts the chosen one. `click` holds the chosen row and
 * ties the parts together: selecting a row stores it and reloads the table, each cell draws its
 * mark from it, and the bar button turns it into the text that is sent. Sending passes two gates
 * first, a stored user id and a chosen reason. The reply arrives later, so its callbacks hold the
 * screen weakly and do nothing once it is gone.
 */
#include "app/social/ReportViewController.h"

#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

constexpr double kRowHeight = 50;  // scaled
constexpr double kNavigationHeight = 64;
constexpr const char* kCellIdentifier = "cell";

}  // namespace

void ReportViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  backIcon();
  reportIcon();
  // -1 matches no row, so the marks start empty and sending is refused until a row is tapped.
  click = -1;
  titleLabel->setText(kTitle);
  view()->backgroundColor = UIColor::whiteColor();
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height - kNavigationHeight),
      UITableViewStylePlain);
  tableView->setDelegate(sharedAs<ReportViewController>());
  tableView->setDataSource(sharedAs<ReportViewController>());
  tableView->rowHeight = kRowHeight * s();
  tableView->bounces = false;
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  view()->addSubview(tableView);
}

void ReportViewController::reportIcon() {
  // This screen's navigation item keeps the button, so a strong capture would form a cycle that
  // keeps the screen alive.
  auto item = std::make_shared<UIBarButtonItem>(
      kReportTitle, UIBarButtonItemStylePlain,
      [weak = std::weak_ptr<ReportViewController>(sharedAs<ReportViewController>())](
          UIBarButtonItem&) {
        if (auto self = weak.lock()) self->backClickActio1n();
      });
  item->tintColor = Helper::colorWithHexString("333333", 1);
  navigationItem()->setRightBarButtonItem(item);
}

int64_t ReportViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(kReasons.size());
}

CGFloat ReportViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return kRowHeight * s();
}

std::shared_ptr<UITableViewCell> ReportViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  const double width = view()->bounds().size.width;
  // The mark and the divider are added only to a new cell; adding them on reuse would stack up
  // copies.
  if (!cell) {
    cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kCellIdentifier);
    // 17.5 above, 15 for the mark and 17.5 below make up the 50-unit row, which centres the mark
    // vertically.
    auto check = std::make_shared<UIImageView>(
        CGRectMake(width - 27 * s(), 17.5 * s(), 15 * s(), 15 * s()));
    check->tag = kCheckTag;
    cell->contentView()->addSubview(check);
    auto line = std::make_shared<UIView>(CGRectMake(0, kRowHeight * s() - 0.5, width, 0.5));
    line->backgroundColor = Helper::colorWithHexString("D7D7D7", 1);
    cell->contentView()->addSubview(line);
  }
  // Runs for reused cells too, because the mark they carry belongs to the row they showed before.
  if (auto check = std::dynamic_pointer_cast<UIImageView>(cell->viewWithTag(kCheckTag))) {
    check->image = UIImage::imageNamed(indexPath.row == click ? kCheckedImage : kUncheckedImage);
  }
  const size_t row = static_cast<size_t>(indexPath.row);
  cell->textLabel()->setText(row < kReasons.size() ? kReasons[row] : "");
  cell->textLabel()->font = UIFont::systemFontOfSize(15 * s());
  cell->textLabel()->textColor = Helper::colorWithHexString("333333", 1);
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  return cell;
}

void ReportViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                            const NSIndexPath& indexPath) {
  click = indexPath.row;
  // Reloading redraws the old row along with the new one, so the earlier mark clears without being
  // tracked.
  tableView->reloadData();
}

void ReportViewController::backClickActio1n() {
  const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  auto navigation = navigationController();
  // This check precedes the reason check, so a signed-out user goes to the login whether or not a
  // row is chosen.
  if (userId.is_null()) {
    if (navigation) {
      navigation->pushViewController(std::make_shared<DengLuViewController>(), /*animated=*/true);
    }
    return;
  }
  // Also keeps the index into kReasons below in range: with six reasons only 0 to 5 pass.
  if (click < 0 || click >= static_cast<int64_t>(kReasons.size())) {
    std::make_shared<MyAlertView>(kAlertTitle, kNoReasonText, std::nullopt, "确定")->show();
    return;
  }
  std::weak_ptr<ReportViewController> weak = sharedAs<ReportViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath,
      {{"informContent", kReasons[static_cast<size_t>(click)]},
       {"informer", userId},
       {"informeder", picUserId}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // An unreadable reply and a refusal both end here without a message; `click` is untouched,
        // so the same report can be sent again.
        if (!self || !reply || !reply->success) return;
        auto alert = std::make_shared<MyAlertView>(kAlertTitle, kDoneText, std::nullopt, "确定");
        alert->setBtnClickCallBack([weak] {
          auto screen = weak.lock();
          // The alert may be confirmed after the screen has gone or left its navigation stack, so
          // both are looked up afresh.
          if (auto navigation = screen ? screen->navigationController() : nullptr) {
            navigation->popViewControllerAnimated(true);
          }
        });
        alert->show();
      },
      nullptr);
}
