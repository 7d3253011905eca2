#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/UITabBarController.h"

class UIImage;
class UITabBar;

// The window's root: five tabs, each a navigation controller around one root screen (home,
// ranking, booking, messages, me; made through AppScreens), with untinted item images and no
// titles. On loading it asks the server for the unread counts and marks the messages tab. It is
// its own delegate and keeps a signed-out user on the home tab: picking another tab there posts
// "loging" (the home tab opens the login screen) and is refused. Main thread only; create with
// std::make_shared.
class TabBarController : public UITabBarController, public UITabBarControllerDelegate {
 public:
  static constexpr const char* kUnreadPath = "paper/queryPCSCount.do";
  static constexpr int64_t kMessagesTab = 3;

  // UIViewController
  void viewDidLoad() override;
  void didReceiveMemoryWarning() override { UITabBarController::didReceiveMemoryWarning(); }

  void setUpAllChildViewControlller();
  void setUpOneChildViewController(const std::shared_ptr<UIViewController>& controller,
                                   const std::string& image, const std::string& selectImage);

  // UITabBarControllerDelegate: the login gate.
  bool tabBarControllerShouldSelectViewController(UITabBarController& tabBarController,
                                                  UIViewController& controller) override;

  // Sends "paper/queryPCSCount.do" with the stored "userId" and `type`; an answer whose
  // "rows"."sumCount" is above 0 marks the messages tab of `tabBar` (when it is still there) and
  // stores "picCommentCount", "paperCount" and "messCount". Nothing else changes anything.
  static void queryUnreadCounts(int64_t type, std::weak_ptr<UITabBar> tabBar);

 private:
  // queryUnreadCounts for the user `userId`.
  static void sendUnreadQuery(int64_t type, std::weak_ptr<UITabBar> tabBar, nlohmann::json userId);
  // setUpOneChildViewController with the item's pictures found.
  void setUpTab(const std::shared_ptr<UIViewController>& controller, std::shared_ptr<UIImage> image,
                std::shared_ptr<UIImage> selectedImage);

  // While setUpAllChildViewControlller runs, the tabs are gathered here and set once.
  std::optional<std::vector<std::shared_ptr<UIViewController>>> gathering_;
};
