#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/AppScreens.h"
#include "app/shell/ChatModuleServices.h"
#include "platform/uikit/UIViewController.h"

namespace app::test {

// A chat screen as the recorder makes it: what it was made with and every time it was told.
class RecordedChatScreen : public UIViewController {
 public:
  std::string sessionId;
  int64_t startTime = 0;
  nlohmann::json chatDic;
  std::optional<std::string> title;
  std::vector<int64_t> times;  // each setTime, in order
};

// The chat module for tests: records every call in order as one line ("engineDelegate",
// "openDataBasePath 1001", "setUserName 1001", "makeChatViewController 1002", "setTime 1700"),
// telling `onCall` of each as it comes. Its engine delegate records nothing. Main thread only.
class RecordingChatModule : public ChatModuleServices {
 public:
  void openDataBasePath(const std::string& userId) override;
  void setUserName(const std::string& userName) override;
  std::shared_ptr<UIViewController> makeChatViewController(
      const std::string& sessionId, int64_t startTime, const nlohmann::json& chatDic,
      const std::optional<std::string>& title) override;
  bool isChatViewController(const UIViewController& controller) const override;
  void setTime(UIViewController& chatViewController, int64_t seconds) override;
  std::shared_ptr<ECDeviceDelegate> engineDelegate() override;

  std::vector<std::string> calls;
  std::function<void(const std::string& call)> onCall;
  std::vector<std::shared_ptr<RecordedChatScreen>> chatScreens;
  std::shared_ptr<ECDeviceDelegate> delegate;

 private:
  void record(std::string call);
};

// Tab roots for tests: plain view controllers titled by their tab, or what `makeRoot` makes;
// an interest selection of its own; the short-note screen is `shortNoteScreen`; host pages and
// report screens are plain screens recorded with the user they were made for; the me tab's
// further screens are what `makeAccount` makes (none without it).
class TestAppScreens : public AppScreens {
 public:
  std::shared_ptr<UIViewController> makeTabRoot(int64_t index) override;
  std::shared_ptr<UIViewController> makeInterestingSelectViewController() override;
  bool isXiaoZhiTiaoViewController(const UIViewController& controller) const override;
  std::shared_ptr<UIViewController> makeHostPage(const nlohmann::json& usaId,
                                                 const std::optional<NSIndexPath>& selectLocation,
                                                 ReturnBlock block) override;
  std::shared_ptr<UIViewController> makeReportViewController(
      const nlohmann::json& picUserId) override;
  bool isHostPage(const UIViewController& controller) const override;
  std::shared_ptr<UIViewController> makeAccountScreen(AccountScreen which) override {
    return makeAccount ? makeAccount(which) : nullptr;
  }

  std::function<std::shared_ptr<UIViewController>(int64_t index)> makeRoot;
  std::function<std::shared_ptr<UIViewController>(AccountScreen which)> makeAccount;
  std::vector<std::shared_ptr<UIViewController>> roots;  // as made, in order
  std::vector<std::shared_ptr<UIViewController>> interestSelections;
  std::shared_ptr<UIViewController> shortNoteScreen;
  std::vector<nlohmann::json> hostPageIds;  // in order
  std::vector<std::shared_ptr<UIViewController>> hostPages;
  // The location and return block each host page was made with, in order.
  std::vector<std::optional<NSIndexPath>> hostPageLocations;
  std::vector<ReturnBlock> hostPageBlocks;
  std::vector<nlohmann::json> reportedIds;
};

}  // namespace app::test
