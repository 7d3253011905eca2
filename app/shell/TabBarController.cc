#include "app/shell/TabBarController.h"

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SharedSelf.h"
#include "app/shell/UITabBarBadge.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/NamedImages.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"

namespace {

constexpr int64_t kUnreadOnLoad = 0;
constexpr double kNarrowScreen = 320;
constexpr double kWideScreen = 414;

struct TabLook {
  const char* image;
  const char* selectedImage;
};
constexpr TabLook kTabs[AppScreens::kTabCount] = {
    {"sy1-1", "sy1"}, {"vantu2", "vantu"}, {"未点击", "a"}, {"xx4", "xx"}, {"wd5", "wd"}};

// The booking tab's icon is raised by 5 points, the others lowered by 3.
const UIEdgeInsets kBookingInsets = UIEdgeInsetsMake(-5, 0, 5, 0);
const UIEdgeInsets kOtherInsets = UIEdgeInsetsMake(3, 0, -3, 0);

std::shared_ptr<UIImage> untinted(const std::shared_ptr<UIImage>& image) {
  return image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal);
}

// The items' pictures by name: each tab's image, then its selected image.
constexpr std::array<const char*, 2 * AppScreens::kTabCount> tabPictureNames() {
  std::array<const char*, 2 * AppScreens::kTabCount> names{};
  for (int64_t index = 0; index < AppScreens::kTabCount; ++index) {
    names[2 * index] = kTabs[index].image;
    names[2 * index + 1] = kTabs[index].selectedImage;
  }
  return names;
}

std::shared_ptr<UIViewController> makeRoot(AppScreens* screens, int64_t index) {
  if (screens) {
    if (auto root = screens->makeTabRoot(index)) return root;
  }
  return std::make_shared<BaseViewController>();
}

}  // namespace

void TabBarController::viewDidLoad() {
  UITabBarController::viewDidLoad();
  const double width = UIScreen::mainScreen()->bounds().size.width;
  const std::shared_ptr<UITabBar> bar = tabBar();
  static KeptNamedImages<1> background;
  bar->backgroundImage = background.get({width == kNarrowScreen ? "tab_bg1"
                                         : width == kWideScreen ? "tab_bg3"
                                                                : "tab_bg"})[0];
  // An empty picture: no line above the bar. Pictures never change, so one serves every bar.
  static const auto kNoShadow = std::make_shared<UIImage>(nullptr, 1, "", CGSizeZero);
  bar->shadowImage = kNoShadow;
  // One read serves the sign-in check and the query.
  if (nlohmann::json userId = AppUserDefaults::signedInUserId(); !userId.is_null()) {
    sendUnreadQuery(kUnreadOnLoad, bar, std::move(userId));
  }
  setUpAllChildViewControlller();
  // Taken as its own type: no type search.
  setDelegate(sharedSelfAs<TabBarController>(*this));
}

void TabBarController::setUpAllChildViewControlller() {
  gathering_ = viewControllers();
  gathering_->reserve(gathering_->size() + AppScreens::kTabCount);
  static KeptNamedImages<2 * AppScreens::kTabCount> kept;
  const auto& pictures = kept.get(tabPictureNames(), untinted);
  // Held for all five: the screens installed now make every root.
  const std::shared_ptr<AppScreens> screens = AppScreens::shared();
  for (int64_t index = 0; index < AppScreens::kTabCount; ++index) {
    setUpTab(makeRoot(screens.get(), index), pictures[2 * index], pictures[2 * index + 1]);
  }
  setViewControllers(std::move(*gathering_));
  gathering_.reset();
}

void TabBarController::setUpOneChildViewController(
    const std::shared_ptr<UIViewController>& controller, const std::string& image,
    const std::string& selectImage) {
  setUpTab(controller, untinted(UIImage::imageNamed(image)),
           untinted(UIImage::imageNamed(selectImage)));
}

void TabBarController::setUpTab(const std::shared_ptr<UIViewController>& controller,
                                std::shared_ptr<UIImage> image,
                                std::shared_ptr<UIImage> selectedImage) {
  auto navigation = std::make_shared<UINavigationController>(controller);
  std::shared_ptr<UITabBarItem> item = navigation->tabBarItem();
  const size_t position = gathering_ ? gathering_->size() : viewControllers().size();
  item->imageInsets = position == AppScreens::kBookingTab ? kBookingInsets : kOtherInsets;
  item->image = std::move(image);
  item->selectedImage = std::move(selectedImage);
  if (gathering_) {
    gathering_->push_back(navigation);
    return;
  }
  std::vector<std::shared_ptr<UIViewController>> tabs = viewControllers();
  tabs.push_back(navigation);
  setViewControllers(std::move(tabs));
}

bool TabBarController::tabBarControllerShouldSelectViewController(
    UITabBarController& tabBarController, UIViewController& controller) {
  if (tabBarController.selectedIndex() != AppScreens::kHomeTab) return true;
  if (AppUserDefaults::isSignedIn()) return true;
  if (&controller != tabBarController.selectedViewController().get()) {
    platform::NotificationCenter::defaultCenter().postNotificationName(
        AppDelegate::kLoginWantedNotification);
  }
  return false;
}

void TabBarController::queryUnreadCounts(int64_t type, std::weak_ptr<UITabBar> tabBar) {
  sendUnreadQuery(type, std::move(tabBar), AppUserDefaults::objectForKey(AppUserDefaults::kUserId));
}

void TabBarController::sendUnreadQuery(int64_t type, std::weak_ptr<UITabBar> tabBar,
                                       nlohmann::json userId) {
  PostDataRequest::sharedInstance().postDataRequestForReplyNextTurn(
      kUnreadPath,
      [userId = std::move(userId), type] {
        // Key by key: a braced list builds and copies a pair per key.
        nlohmann::json parameters = nlohmann::json::object();
        parameters["userId"] = userId;
        parameters["type"] = type;
        return parameters;
      },
      [tabBar](const PostDataReply& reply) {
        const nlohmann::json& rows = reply.rows;
        if (!rows.is_object() ||
            platform::JSON::integerValue(rows.value("sumCount", nlohmann::json())) <= 0) {
          return;
        }
        if (auto bar = tabBar.lock()) UITabBarBadge::showBadgeOnItemIndex(*bar, kMessagesTab);
        for (std::string_view key : {AppUserDefaults::kPicCommentCount,
                                     AppUserDefaults::kPaperCount, AppUserDefaults::kMessCount}) {
          AppUserDefaults::setObject(rows.value(std::string(key), nlohmann::json()), key);
        }
        AppUserDefaults::synchronize();
      },
      [](const platform::HTTPError&) {});
}
