#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UIPageViewController.h"

class UIButton;
class UIImageView;

// The ranking tab's root: the overall and the weekly host rankings as the pages of a horizontal
// page view, chosen by a two-button switch ("总排名", "周期榜") with a sliding underline or by a
// swipe; the search button opens the host search. Shows the booked-chat notices. Main thread
// only; create with std::make_shared.
class RankingListViewController : public BaseViewController,
                                  public UIPageViewControllerDataSource,
                                  public UIPageViewControllerDelegate {
 public:
  static constexpr const char* kTitle = "排行榜";
  static constexpr const char* kOverallTitle = "总排名";
  static constexpr const char* kWeeklyTitle = "周期榜";
  static constexpr int64_t kButtonTag = 100;  // + the page's index
  static constexpr double kUnderlineSeconds = 0.25;
  static constexpr double kUnderlineWidth = 100;  // x s
  static constexpr double kSwitchHeight = 40;     // x s

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void segmentControl();
  void buton1ClickAction(UIButton& sender);
  // Colours the switch for page `index` (was `oldIndex`) and slides the underline under it.
  void coverViewAnimate(int64_t index, int64_t oldIndex);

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

  std::vector<std::shared_ptr<UIViewController>> array;  // [overall, weekly]
  std::shared_ptr<UIPageViewController> pageViewController;
  int64_t clickWho = 0;
  std::shared_ptr<UIButton> buton1;
  std::shared_ptr<UIButton> button2;
  std::shared_ptr<UIImageView> huaDongLineImageView;
};
