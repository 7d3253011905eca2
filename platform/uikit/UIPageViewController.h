#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UIPageViewController;

enum UIPageViewControllerTransitionStyle {
  UIPageViewControllerTransitionStylePageCurl = 0,
  UIPageViewControllerTransitionStyleScroll = 1,
};

enum UIPageViewControllerNavigationOrientation {
  UIPageViewControllerNavigationOrientationHorizontal = 0,
  UIPageViewControllerNavigationOrientationVertical = 1,
};

enum UIPageViewControllerNavigationDirection {
  UIPageViewControllerNavigationDirectionForward = 0,
  UIPageViewControllerNavigationDirectionReverse = 1,
};

// Gives the pages next to a page; null where there is none. Methods whose selector starts with
// the page view controller add the next keyword.
class UIPageViewControllerDataSource {
 public:
  virtual ~UIPageViewControllerDataSource() = default;
  virtual std::shared_ptr<UIViewController> pageViewControllerViewControllerBeforeViewController(
      UIPageViewController& pageViewController, UIViewController& viewController) = 0;
  virtual std::shared_ptr<UIViewController> pageViewControllerViewControllerAfterViewController(
      UIPageViewController& pageViewController, UIViewController& viewController) = 0;
};

// Hears page turns made by the user. Optional methods.
class UIPageViewControllerDelegate {
 public:
  virtual ~UIPageViewControllerDelegate() = default;
  virtual void pageViewControllerWillTransitionToViewControllers(
      UIPageViewController& /*pageViewController*/,
      const std::vector<std::shared_ptr<UIViewController>>& /*pendingViewControllers*/) {}
  virtual void pageViewControllerDidFinishAnimating(
      UIPageViewController& /*pageViewController*/, bool /*finished*/,
      const std::vector<std::shared_ptr<UIViewController>>& /*previousViewControllers*/,
      bool /*completed*/) {}
};

// Shows one page (a child controller) at a time, filling its view. The program sets the page
// with setViewControllers (the delegate hears nothing); a user turns pages with a swipe
// (platform::uikit::TestUser::turnPage), which asks the data source for the next or previous
// page and tells the delegate. The pages leaving and arriving are told of appearance while the
// page view controller is on screen. Main thread only.
class UIPageViewController : public UIViewController {
 public:
  UIPageViewController(UIPageViewControllerTransitionStyle style,
                       UIPageViewControllerNavigationOrientation orientation);

  UIPageViewControllerTransitionStyle transitionStyle() const { return style_; }
  UIPageViewControllerNavigationOrientation navigationOrientation() const { return orientation_; }
  std::shared_ptr<UIPageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<UIPageViewControllerDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
  }
  std::shared_ptr<UIPageViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIPageViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // The page shown (one controller), empty before the first is set.
  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return pages_; }
  // Shows the first controller given; the completion (finished) runs on the next run-loop pass.
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                          UIPageViewControllerNavigationDirection direction, bool animated,
                          std::function<void(bool)> completion = {});

  // What a swipe to the next (forward) or previous page does; false when the data source has no
  // page there.
  bool userTurnPage(UIPageViewControllerNavigationDirection direction);

  // UIViewController
  void loadView() override;

 protected:
  std::vector<UIViewController*> appearanceChildren() const override;

 private:
  // `given`, when set, is a list with `page` first; a list of one becomes the kept list.
  void showPage(const std::shared_ptr<UIViewController>& page,
                std::vector<std::shared_ptr<UIViewController>>* given = nullptr);
  void layoutPage();

  UIPageViewControllerTransitionStyle style_;
  UIPageViewControllerNavigationOrientation orientation_;
  std::weak_ptr<UIPageViewControllerDataSource> dataSource_;
  std::weak_ptr<UIPageViewControllerDelegate> delegate_;
  std::vector<std::shared_ptr<UIViewController>> pages_;
};
