#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UIPageViewController.h"

class UIButton;
class UIImageView;

// The messages tab's root, "消息": three pages side by side, comment notices ("评论"), short-note
// conversations ("小纸条") and system notices ("系统"), under a row of tabs with a sliding
// underline and a red dot on each tab whose list holds unseen items. On every appearance of a
// signed-in user it asks for the unread counts, stores them and sets the dots and the tab bar's
// dot; reaching the system page marks the system notices seen, and only a successful answer
// clears their count and dots. A signed-out user gets the login screen and no request. Main
// thread only; create with std::make_shared.
class MessageViewController : public BaseViewController,
                              public UIPageViewControllerDataSource,
                              public UIPageViewControllerDelegate {
 public:
  static constexpr const char* kTitle = "消息";
  static constexpr const char* kCountPath = "paper/queryPCSCount.do";
  static constexpr const char* kSeenAllPath = "mess/seenAllMess.do";
  static constexpr int64_t kTabTag = 100;  // + page index
  static constexpr int64_t kDotTag = 105;  // + page index
  static constexpr int64_t kSystemPage = 2;
  static constexpr int64_t kMessagesTab = 3;
  static constexpr const char* kDotImage = "tab_nav_msg";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The tab action; `sender` is the tapped tab.
  void buton1ClickAction(UIButton& sender);
  // The underline and the title colours from page `o` to page `n`.
  void coverViewAnimate(int64_t n, int64_t o);
  // A count reply: the dots, the tab bar's dot and the stored counts.
  void readCounts(const std::string& bytes);
  // The red dot of page `index` (0-2).
  std::shared_ptr<UIImageView> dotOf(int64_t index) const;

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

  std::shared_ptr<UIPageViewController> pageViewController;
  std::vector<std::shared_ptr<UIViewController>> array;  // comments, notes, system
  int64_t clickWho = 0;
  std::shared_ptr<UIButton> buton1;
  std::shared_ptr<UIButton> button2;
  std::shared_ptr<UIButton> button3;
  std::shared_ptr<UIImageView> huaDongLineImageView;

 private:
  void buildTabs();
  void queryCounts();
  void seenAllMess();
  // Each dot from its stored count.
  void setDots();
  int64_t indexOf(const UIViewController& page) const;
};
