#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UIScrollView.h"

class UIButton;
class UIImageView;
class UIPageControl;

// The home tab's root: it pages between the hosts' grid ("汉堡") and the China grid ("饺子")
// under a title bar with a sliding underline, offers the host search, the floating post-photo
// button with its unlock panel (posting opens at 100 likes given, 66 received and 100 comments),
// the three guide pages of the first launch ("yindao"), and on "loging" (a signed-out user
// picked another tab) the login screen. Main thread only; create with std::make_shared.
class ShouYeViewController : public BaseViewController,
                             public UIScrollViewDelegate,
                             public UIPageViewControllerDataSource,
                             public UIPageViewControllerDelegate {
 public:
  static constexpr const char* kQueryLikePath = "userLike/queryLike.do";
  static constexpr const char* kYinDaoKey = "yindao";
  static constexpr const char* kYinDaoValue = "eew";
  static constexpr int64_t kAmericaTag = 100;
  static constexpr int64_t kChinaTag = 101;
  static constexpr int64_t kGuidePages = 3;
  static constexpr int64_t kLikesGivenToPost = 100;
  static constexpr int64_t kLikesReceivedToPost = 66;
  static constexpr int64_t kCommentsToPost = 100;
  static constexpr double kUnderlineSeconds = 0.25;
  static constexpr double kDimAlpha = 0.5;
  static constexpr const char* kUnlockedText =
      "恭喜你成为骨灰级呱老,\n快去跟美国同学分享你在中国的一切吧!";
  static constexpr const char* kLockedText =
      "你需要\n100个赞 66个被赞 100条评论\n才能点亮这只呱呱！";

  ~ShouYeViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // Title taps (both titles): shows the page of the tapped title.
  void americaButtonClick(UIButton& sender);
  // The post-photo button: withdraws a wanted panel, else asks whether posting is unlocked.
  void timeClickAction();
  void sendButtonClick();
  void cancelButtonClick();
  void intoIcon();
  // Pushes the login screen with the tab bar hidden.
  void logingClick();

  // Makes the photo picker in its posting mode for the unlocked panel; without one the panel's
  // button logs a line and opens nothing.
  static void setIssueTrendsMaker(std::function<std::shared_ptr<UIViewController>()> maker);

  // UIPageViewControllerDataSource
  std::shared_ptr<UIViewController> pageViewControllerViewControllerBeforeViewController(
      UIPageViewController& pageViewController, UIViewController& viewController) override;
  std::shared_ptr<UIViewController> pageViewControllerViewControllerAfterViewController(
      UIPageViewController& pageViewController, UIViewController& viewController) override;
  // UIPageViewControllerDelegate
  void pageViewControllerDidFinishAnimating(
      UIPageViewController& pageViewController, bool finished,
      const std::vector<std::shared_ptr<UIViewController>>& previousViewControllers,
      bool completed) override;
  // UIScrollViewDelegate (the guide pages)
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  std::shared_ptr<UIPageViewController> pageViewController;
  std::vector<std::shared_ptr<UIViewController>> array;
  int64_t clickWho = 0;
  std::shared_ptr<UIButton> americabutton;
  std::shared_ptr<UIButton> chinaButton;
  std::shared_ptr<UIImageView> lineImageView;
  std::shared_ptr<UIButton> timeButton;
  bool isShow = false;
  bool isSend = false;
  std::shared_ptr<UIButton> bgButton;
  std::shared_ptr<UIButton> navigarButton;
  std::shared_ptr<UIButton> tabBarButton;
  std::shared_ptr<UIView> bgView;
  std::shared_ptr<UIScrollView> scrollView;
  std::shared_ptr<UIPageControl> pageControl;

 private:
  void makeTitleView();
  void makePager();
  void scrollerAndUIPageControl();
  void timeDao();
  void coverViewAnimate(int64_t index, int64_t oldIndex);
  void createBgView();
  void addPanelContent(double panelHeight);
};
