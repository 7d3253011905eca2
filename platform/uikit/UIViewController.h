#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIResponder.h"

class UINavigationController;
class UINavigationItem;
class UITabBarController;
class UITabBarItem;
class UIView;

enum UIModalPresentationStyle {
  UIModalPresentationFullScreen = 0,
  UIModalPresentationPageSheet = 1,
  UIModalPresentationFormSheet = 2,
  UIModalPresentationCurrentContext = 3,
  UIModalPresentationCustom = 4,
  UIModalPresentationOverFullScreen = 5,
  UIModalPresentationOverCurrentContext = 6,
};

enum UIModalTransitionStyle {
  UIModalTransitionStyleCoverVertical = 0,
  UIModalTransitionStyleFlipHorizontal = 1,
  UIModalTransitionStyleCrossDissolve = 2,
};

enum UIRectEdge : unsigned {
  UIRectEdgeNone = 0,
  UIRectEdgeTop = 1 << 0,
  UIRectEdgeLeft = 1 << 1,
  UIRectEdgeBottom = 1 << 2,
  UIRectEdgeRight = 1 << 3,
  UIRectEdgeAll = 0xF,
};

enum UIStatusBarStyle { UIStatusBarStyleDefault = 0, UIStatusBarStyleLightContent = 1 };

// A screen: it loads its view on first use (loadView, then viewDidLoad) and is told when its view
// appears and disappears, in the platform's order:
//   push B over A:      A willDisappear, B willAppear, A didDisappear, B didAppear
//   pop B back to A:    B willDisappear, A willAppear, B didDisappear, A didAppear
//   present B over A:   A willDisappear, B willAppear, B didAppear, A didDisappear
//   dismiss B from A:   B willDisappear, A willAppear, B didDisappear, A didAppear
//   switch tab A to B:  A willDisappear, B willAppear, A didDisappear, B didAppear
// Calls come only while the controller's container is on screen (a window's root that is
// visible, and what it shows). Transitions happen at once; completion blocks run on the next
// pass of the main run loop. A presentation over a full-screen style hides the presenter (its
// view leaves the window); an over-full-screen or custom style (alerts) leaves it showing and
// sends it no calls.
//
// Controllers own their children, their view and what they present; children know their parent
// without owning it. Create with std::make_shared. Main thread only.
class UIViewController : public UIResponder {
 public:
  UIViewController();
  ~UIViewController() override;

  // The view, loaded on first use.
  std::shared_ptr<UIView> view();
  void setView(std::shared_ptr<UIView> view);
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded();
  // Makes the view: a plain view of the screen's size. Subclasses may set their own.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void didReceiveMemoryWarning() {}

  // The title; also the navigation item's and the tab bar item's title.
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  std::shared_ptr<UINavigationItem> navigationItem();
  std::shared_ptr<UITabBarItem> tabBarItem();
  void setTabBarItem(std::shared_ptr<UITabBarItem> item);

  bool hidesBottomBarWhenPushed = false;
  bool automaticallyAdjustsScrollViewInsets = true;
  unsigned edgesForExtendedLayout = 0xF;
  bool extendedLayoutIncludesOpaqueBars = false;
  UIModalPresentationStyle modalPresentationStyle = UIModalPresentationFullScreen;
  UIModalTransitionStyle modalTransitionStyle = UIModalTransitionStyleCoverVertical;
  bool definesPresentationContext = false;
  virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
  virtual bool prefersStatusBarHidden() const { return false; }

  // Relations. Null when absent.
  std::shared_ptr<UIViewController> parentViewController() const;
  const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const {
    return children_;
  }
  // The nearest navigation (tab bar) controller among this controller and its ancestors.
  std::shared_ptr<UINavigationController> navigationController() const;
  std::shared_ptr<UITabBarController> tabBarController() const;
  std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<UIViewController> presentingViewController() const;

  // Containment.
  void addChildViewController(const std::shared_ptr<UIViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(UIViewController* /*parent*/) {}
  virtual void didMoveToParentViewController(UIViewController* /*parent*/) {}

  // Presents `controller` over the top-most ancestor of this one (doing nothing when that one
  // presents already); its view covers the window.
  void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                             std::function<void()> completion = {});
  // Dismisses what this controller presents, or, when it presents nothing, this controller from
  // its presenter (with everything presented above it).
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});

  // True during the transitions that bring them about.
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }

  // Appearance, for containers and the window: begin sends will(Dis)Appear, end did(Dis)Appear,
  // each once per change of state, forwarded to the children that show.
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  // On screen (did appear, not yet told to disappear).
  bool isAppeared() const { return appearance_ == Appearance::kAppeared; }
  bool isAppearingOrAppeared() const {
    return appearance_ == Appearance::kAppeared || appearance_ == Appearance::kAppearing;
  }

  // UIResponder
  UIResponder* nextResponder() const override;

 protected:
  // The children whose appearance follows this controller's: by default those whose view is
  // inside this controller's view.
  virtual std::vector<UIViewController*> appearanceChildren() const;
  // For containers: sets the parent link without the move calls.
  void adoptChild(const std::shared_ptr<UIViewController>& child);
  void releaseChild(const UIViewController* child);
  void setMovingToParent(bool moving) { movingToParent_ = moving; }
  void setMovingFromParent(bool moving) { movingFromParent_ = moving; }

 private:
  enum class Appearance { kDisappeared, kAppearing, kAppeared, kDisappearing };
  friend class UINavigationController;
  friend class UITabBarController;

  UIViewController* rootmostAncestor();
  void finishDismissal(bool animated, std::function<void()> completion);

  std::shared_ptr<UIView> view_;
  std::string title_;
  std::shared_ptr<UINavigationItem> navigationItem_;
  std::shared_ptr<UITabBarItem> tabBarItem_;
  UIViewController* parent_ = nullptr;
  // This controller as a navigation or tab bar controller, set by those: parent walks need no cast.
  const UINavigationController* asNavigation_ = nullptr;
  const UITabBarController* asTabBar_ = nullptr;
  std::vector<std::shared_ptr<UIViewController>> children_;
  std::shared_ptr<UIViewController> presented_;
  UIViewController* presenting_ = nullptr;
  Appearance appearance_ = Appearance::kDisappeared;
  bool animatedTransition_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
};
