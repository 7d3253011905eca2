#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/NSIndexPath.h"

class UIViewController;

// The screens of the folders above the shell that the shell opens or recognises: the five tab
// roots (home, ranking, booking, messages, me; a new screen per call), the interest selection
// that follows registration, the test for the short-note screen that a short-note push
// refreshes, and the further screens of the me tab. The program installs the real screens;
// tests install their own. Main thread only.
class AppScreens {
 public:
  static constexpr int64_t kTabCount = 5;
  enum Tab : int64_t {
    kHomeTab = 0,
    kRankingTab = 1,
    kBookingTab = 2,
    kMessagesTab = 3,
    kMeTab = 4
  };

  virtual ~AppScreens() = default;

  // The root screen of tab `index` (0-4).
  virtual std::shared_ptr<UIViewController> makeTabRoot(int64_t index) = 0;
  // The interest selection of the sign-up chain.
  virtual std::shared_ptr<UIViewController> makeInterestingSelectViewController() = 0;
  // Whether `controller` is the short-note screen.
  virtual bool isXiaoZhiTiaoViewController(const UIViewController& controller) const = 0;

  // The further screens the me tab and its settings open; null while the folder that owns one
  // has not made it (the row then logs its tap and pushes nothing).
  enum class AccountScreen {
    kMyBookings,    // "预约的老美"
    kFollowed,      // "关注的老美"
    kLikedPhotos,   // "赞过的照片"
    kInviteFriends,  // "邀请好友"
    kBlacklist,     // "黑名单"
    kHeadPicture    // the head-picture chooser of the profile
  };
  virtual std::shared_ptr<UIViewController> makeAccountScreen(AccountScreen /*which*/) {
    return nullptr;
  }

  // The screens the feed opens against the folder order. A host's page for user `usaId` (a
  // number); on disappearing it calls `block` with the follow state and `selectLocation`.
  using ReturnBlock = std::function<void(const nlohmann::json&)>;
  virtual std::shared_ptr<UIViewController> makeHostPage(
      const nlohmann::json& usaId, const std::optional<NSIndexPath>& selectLocation,
      ReturnBlock block);
  // The report screen about user `picUserId` (a number).
  virtual std::shared_ptr<UIViewController> makeReportViewController(
      const nlohmann::json& picUserId);
  // Whether `controller` is a host's page.
  virtual bool isHostPage(const UIViewController& controller) const;
  // The short-note exchange of order `orderId` (a number) with user `chatId` (a number) named
  // `nickName`; its Back returns to the host page when `isBackUSAMine`.
  virtual std::shared_ptr<UIViewController> makeXiaoZhiTiao(const nlohmann::json& orderId,
                                                            const nlohmann::json& chatId,
                                                            const std::string& nickName,
                                                            bool isBackUSAMine);

  // The same through the installed screens; null (or false) and one log line when none makes it.
  static std::shared_ptr<UIViewController> hostPage(
      const nlohmann::json& usaId, const std::optional<NSIndexPath>& selectLocation = std::nullopt,
      ReturnBlock block = nullptr);
  static std::shared_ptr<UIViewController> reportViewController(const nlohmann::json& picUserId);
  static bool isHostPageScreen(const UIViewController& controller);
  static std::shared_ptr<UIViewController> xiaoZhiTiao(const nlohmann::json& orderId,
                                                       const nlohmann::json& chatId,
                                                       const std::string& nickName,
                                                       bool isBackUSAMine);

  // The screens installed; null when none (the shell then uses plain base screens as roots and
  // opens no interest selection). Replacing them is for tests.
  static void install(std::shared_ptr<AppScreens> screens);
  static std::shared_ptr<AppScreens> shared();
};
