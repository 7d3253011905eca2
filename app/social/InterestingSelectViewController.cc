/*
 * Offers interest tags in a grid, saves the chosen ones and then moves on to the next screen.
 * Loading the view builds the grid and asks for the tags, and the reply fills
 * collectionViewWenZiArr, which the grid callbacks read. Taps edit interestinArr, the one record
 * of the choice, and the tiles' marks are derived from it. The bar button sends that list as text,
 * while saving_ holds back further saves until a reply or an error has come in.
 */
#include "app/social/InterestingSelectViewController.h"

#include <algorithm>

#include "app/feed/FeedValues.h"
#include "app/feed/SearchCollectionViewCell.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/Interesting.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/social/TuiJianUSAFreindViewController.h"
#include "platform/foundation/JSON.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kHeadingHeight = 94;    // scaled
// Taken off the heading, which becomes 94 - 20 = 74 before scaling and leaves that height to the
// grid.
constexpr double kSmallScreenLess = 20;  // scaled, on a 320 x 480 screen
constexpr double kItemHeight = 122;      // scaled
// Used in plain points, unlike the figures above, when the grid's height is worked out.
constexpr double kNavigationHeight = 64;
constexpr double kGrey = 0.95;

// Compares the ids' text and not their JSON types. Two values without a text form both give an
// empty optional and therefore count as equal.
bool sameId(const nlohmann::json& a, const nlohmann::json& b) {
  return platform::JSON::stringValue(a) == platform::JSON::stringValue(b);
}

}  // namespace

// Each id is followed by a comma and the last comma is then removed: 3, 7 and 12 give "3,7,12,"
// and then "3,7,12". An empty list stays empty, and the check is needed because pop_back on an
// empty string is undefined. An id without a text form leaves an empty place between commas.
std::string InterestingSelectViewController::joinedIds(const std::vector<nlohmann::json>& ids) {
  std::string text;
  for (const nlohmann::json& id : ids) text += platform::JSON::stringValue(id).value_or("") + ",";
  if (!text.empty()) text.pop_back();
  return text;
}

void InterestingSelectViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  interestinArr.clear();
  titleLabel->setText(kTitle);
  // The bar button hangs from this controller's navigation item, so a strong capture in its action
  // would make the controller keep itself alive.
  std::weak_ptr<InterestingSelectViewController> weak = sharedAs<InterestingSelectViewController>();
  auto next = std::make_shared<UIBarButtonItem>(kNextTitle, UIBarButtonItemStylePlain,
                                                [weak](UIBarButtonItem&) {
                                                  if (auto self = weak.lock()) {
                                                    self->xiaYiBuBarAction();
                                                  }
                                                });
  next->tintColor = Helper::colorWithHexString("333333", 1);
  navigationItem()->setRightBarButtonItem(next);
  navigationItem()->hidesBackButton = true;

  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  const CGRect bounds = view()->bounds();
  // Both sides have to match; a 320-point screen of another height keeps the full heading.
  const double headingHeight =
      (screen.width == 320 && screen.height == 480 ? kHeadingHeight - kSmallScreenLess
                                                   : kHeadingHeight) *
      s();
  auto heading = std::make_shared<UILabel>(CGRectMake(0, 0, bounds.size.width, headingHeight));
  heading->setText(kHeading);
  heading->textAlignment = NSTextAlignmentCenter;
  heading->font = UIFont::systemFontOfSize(13 * s());
  heading->textColor = UIColor(0.58, 0.58, 0.58, 1);
  heading->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  view()->addSubview(heading);

  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  // A third of the width gives three columns, so nine tags fill three rows. This depends on the
  // zero item spacing below: any gap would push the third tile onto the next line.
  layout->itemSize = CGSizeMake(bounds.size.width / 3, kItemHeight * s());
  layout->minimumLineSpacing = 0;
  layout->minimumInteritemSpacing = 0;
  collectionView = std::make_shared<UICollectionView>(
      CGRectMake(0, headingHeight, bounds.size.width,
                 bounds.size.height - kNavigationHeight - headingHeight),
      layout);
  collectionView->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  collectionView->setDataSource(sharedAs<InterestingSelectViewController>());
  collectionView->setDelegate(sharedAs<InterestingSelectViewController>());
  collectionView->registerClass<SearchCollectionViewCell>(kCellIdentifier);
  view()->addSubview(collectionView);
  // Comes last because the reply handler reloads collectionView, which has to exist by then.
  collectionViewData();
}

// Sets the bars at each appearance and not once at load, since they belong to the enclosing
// controllers and are shared with other screens.
void InterestingSelectViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, animated);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
}

void InterestingSelectViewController::collectionViewData() {
  std::weak_ptr<InterestingSelectViewController> weak = sharedAs<InterestingSelectViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kTagsPath, {{"page", 1}, {"pageSize", kTagCount}},
      [weak](const std::string& bytes) {
        // The screen may have been closed while the request was under way, in which case the reply
        // is dropped.
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (reply && reply->success) {
          self->collectionViewWenZiArr = Interesting::modelArrWithDics(reply->rows);
          // The page size is a request and not a guarantee, so a longer reply is cut to the nine
          // tags the grid is meant for.
          if (self->collectionViewWenZiArr.size() > static_cast<size_t>(kTagCount)) {
            self->collectionViewWenZiArr.resize(kTagCount);
          }
          self->collectionView->reloadData();
        } else {
          std::make_shared<MyAlertView>("提示", kLoadFailedText, std::nullopt, "确定")->show();
        }
      },
      nullptr);
}

int64_t InterestingSelectViewController::collectionViewNumberOfItemsInSection(UICollectionView&,
                                                                              int64_t) {
  return static_cast<int64_t>(collectionViewWenZiArr.size());
}

std::shared_ptr<UICollectionViewCell>
InterestingSelectViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& view, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SearchCollectionViewCell>(
      view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
  const size_t item = static_cast<size_t>(indexPath.row);
  // The index is checked against the current list, and a position outside it gets the cell back
  // without tag data. A negative row is caught too, because the cast turns it into a very large
  // number.
  if (!cell || item >= collectionViewWenZiArr.size()) return cell;
  const Interesting& tag = *collectionViewWenZiArr[item];
  // The mark follows the chosen ids, also in a reused tile.
  const bool chosen =
      std::any_of(interestinArr.begin(), interestinArr.end(),
                  [&](const nlohmann::json& id) { return sameId(id, tag.interestId); });
  cell->isSelected = chosen;
  cell->selectedImageView->image = chosen ? UIImage::imageNamed(kSelectedImage) : nullptr;
  platform::setImageWithURL(cell->image, Helper::imageUrl(tag.interestIcon),
                            UIImage::imageNamed(kTagPlaceholder));
  cell->label->setText(feed::textOf(tag.interestLabel));
  return cell;
}

void InterestingSelectViewController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView& view, const NSIndexPath& indexPath) {
  const size_t item = static_cast<size_t>(indexPath.row);
  if (item >= collectionViewWenZiArr.size()) return;
  const nlohmann::json id = collectionViewWenZiArr[item]->interestId;
  auto found = std::find_if(interestinArr.begin(), interestinArr.end(),
                            [&](const nlohmann::json& chosen) { return sameId(chosen, id); });
  // Holds the state after the tap: an id not yet in the list becomes chosen. It is worked out
  // before the list changes, since push_back may invalidate the iterator. Tapping tags 3, 7 and 3
  // leaves just 7, and tapping 3 once more gives 7, 3, so a tag chosen again moves to the end.
  const bool chosen = found == interestinArr.end();
  if (chosen) {
    interestinArr.push_back(id);
  } else {
    interestinArr.erase(found);
  }
  // Updates the tile in place without a reload. A tile that is off screen has no cell and needs
  // none, as it takes its mark from interestinArr when it is next drawn.
  if (auto cell = std::dynamic_pointer_cast<SearchCollectionViewCell>(
          view.cellForItemAtIndexPath(indexPath))) {
    cell->isSelected = chosen;
    cell->selectedImageView->image = chosen ? UIImage::imageNamed(kSelectedImage) : nullptr;
  }
}

void InterestingSelectViewController::xiaYiBuBarAction() {
  if (interestinArr.empty()) {
    std::make_shared<MyAlertView>("提示", kNoTagText, std::nullopt, "确定")->show();
    return;
  }
  // Ignores taps while a save is pending; otherwise two quick taps could send two saves and push
  // the next screen twice.
  if (saving_) return;
  saving_ = true;
  std::weak_ptr<InterestingSelectViewController> weak = sharedAs<InterestingSelectViewController>();
  // The ids are joined here, at the moment of the tap, so tags changed while the request runs are
  // not part of this save.
  PostDataRequest::sharedInstance().postDataRequest(
      kSavePath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"interestids", joinedIds(interestinArr)}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the reply is judged, so a refused save leaves the button usable for
        // another attempt.
        self->saving_ = false;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (!reply || !reply->success) return;
        if (auto navigation = self->navigationController()) {
          navigation->pushViewController(std::make_shared<TuiJianUSAFreindViewController>(),
                                         /*animated=*/true);
        }
      },
      [weak](const platform::HTTPError&) {
        // An error brings no reply, so the flag has to be cleared here as well. Without this, one
        // failed connection would block saving for as long as the screen lives.
        if (auto self = weak.lock()) self->saving_ = false;
      });
}
