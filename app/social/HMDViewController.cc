/*
 * Lists the users blocked on this phone and releases one when its button is tapped. Loading the
 * view copies the stored list into dataArray, and the table callbacks read that copy from then on.
 * A button carries its row number in its tag, which is how cancelButtonClick finds the entry to
 * release. Removing an entry shifts the rows after it, so the table is reloaded to give the
 * buttons new tags.
 */
#include "app/social/HMDViewController.h"

#include "app/feed/FeedValues.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// Sets both the row height and the place of the line at the cell's foot, so the two change
// together.
constexpr double kRowHeight = 80;  // scaled

// Layout figures are meant for a width of 375 points. On a 320-point screen the unit is about
// 0.853, and a 60-point picture becomes 51.2.
double unit() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

HMDTableViewCell::HMDTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  const double s = unit();
  headImage = std::make_shared<UIImageView>(CGRectMake(10 * s, 10 * s, 60 * s, 60 * s));
  // Half of the 60-point side, which makes the picture a circle once it is clipped to its bounds.
  headImage->layer().cornerRadius = 30 * s;
  headImage->setClipsToBounds(true);
  nameLabel = std::make_shared<UILabel>(CGRectMake(80 * s, 30 * s, 215 * s, 20 * s));
  nameLabel->font = UIFont::systemFontOfSize(15 * s);
  cancelButton = UIButton::buttonWithType(UIButtonTypeCustom);
  cancelButton->setFrame(CGRectMake(305 * s, 25 * s, 60 * s, 30 * s));
  cancelButton->layer().cornerRadius = 5 * s;
  cancelButton->setClipsToBounds(true);
  cancelButton->setTitle(HMDViewController::kReleaseTitle, UIControlStateNormal);
  cancelButton->backgroundColor = UIColor(0.29, 0.76, 0.98, 1);
  // The line keeps a thickness of 0.5 whatever the scale, so its top is the scaled row height less
  // 0.5: 79.5 on a 375-point screen.
  line = std::make_shared<UIView>(
      CGRectMake(0, kRowHeight * s - 0.5, UIScreen::mainScreen()->bounds().size.width, 0.5));
  line->backgroundColor = Helper::colorWithHexString("DBDBDB", 1);
  contentView()->addSubview(headImage);
  contentView()->addSubview(nameLabel);
  contentView()->addSubview(cancelButton);
  contentView()->addSubview(line);
}

void HMDViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText(kTitle);
  dataArray.clear();
  // Kept in a local because items() refers to the object and does not own it; the list has to
  // outlive the loop.
  const nlohmann::json blocked = BlockedUsers::list();
  for (const auto& [key, value] : blocked.items()) {
    // The stored value supplies name and picture, and the key, the user id, goes last. A value
    // that is not an array gives a row with the id alone, which cancelButtonClick can still
    // release because it reads the last element.
    nlohmann::json row = value.is_array() ? value : nlohmann::json::array();
    row.push_back(key);
    dataArray.push_back(std::move(row));
  }
  view()->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  backIcon();
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(CGRectMake(0, 0, bounds.size.width, bounds.size.height),
                                            UITableViewStylePlain);
  tableView->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  tableView->rowHeight = kRowHeight * s();
  tableView->setDelegate(sharedAs<HMDViewController>());
  tableView->setDataSource(sharedAs<HMDViewController>());
  tableView->registerClass<HMDTableViewCell>(kCellIdentifier);
  view()->addSubview(tableView);
}

int64_t HMDViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(dataArray.size());
}

CGFloat HMDViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return kRowHeight * s();
}

std::shared_ptr<UITableViewCell> HMDViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<HMDTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const size_t row = static_cast<size_t>(indexPath.row);
  if (!cell || row >= dataArray.size()) return cell;
  const nlohmann::json& entry = dataArray[row];
  // Yields null for a position the row does not have, so a short row is drawn without reading past
  // its end.
  auto element = [&](size_t i) { return i < entry.size() ? entry[i] : nlohmann::json(); };
  platform::setImageWithURL(cell->headImage, Helper::imageUrl(element(1)),
                            UIImage::imageNamed("morentouxiang"));
  cell->nameLabel->setText(feed::textOf(element(0)));
  cell->cancelButton->tag = kButtonTag + indexPath.row;
  // A reused cell still has the target of its earlier row. Left in place, one tap would run
  // cancelButtonClick twice with the same tag, and the second run would release the user who had
  // just moved up into that row.
  cell->cancelButton->removeTarget(UIControlEventTouchUpInside);
  // The controller owns the table and so, indirectly, this handler. A strong capture would close a
  // cycle and keep the screen alive.
  std::weak_ptr<HMDViewController> weak = sharedAs<HMDViewController>();
  cell->cancelButton->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->cancelButtonClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  return cell;
}

void HMDViewController::cancelButtonClick(UIButton& sender) {
  // Tag 1003 means row 3. A tag below 1000 turns negative and is rejected by the range check, as
  // is a row beyond the list.
  const int64_t i = sender.tag - kButtonTag;
  if (i < 0 || i >= static_cast<int64_t>(dataArray.size())) return;
  const nlohmann::json& row = dataArray[i];
  // Comes before the erase, because row refers into dataArray and is no longer valid afterwards.
  if (!row.empty()) BlockedUsers::release(row.back());
  dataArray.erase(dataArray.begin() + i);
  tableView->reloadData();
}
