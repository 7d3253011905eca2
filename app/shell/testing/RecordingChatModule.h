#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// The chat module for tests: records every call in order as one line ("openDataBasePath 1001",
// "loginEngine 1001", "setUserName 1001", "makeChatViewController 1002", "setTime 1700", ...),
// keeps the engine logins with their parameters and answers each with `loginResult` on the main
// run loop. Main thread only.
class RecordingChatModule : public ChatModuleServices {
 public:
  void openDataBasePath(const std::string& userId) override;
  void setUserName(const std::string& userName) override;
  std::shared_ptr<UIViewController> makeChatViewController(
      const std::string& sessionId, int64_t startTime, const nlohmann::json& chatDic,
      const std::optional<std::string>& title) override;
  bool isChatViewController(const UIViewController& controller) const override;
  void setTime(UIViewController& chatViewController, int64_t seconds) override;
  void makeEngineDelegateKnown() override;
  void loginEngine(const EngineLogin& login, LoginCompletion completion) override;

  std::vector<std::string> calls;
  std::vector<EngineLogin> logins;
  std::vector<std::shared_ptr<RecordedChatScreen>> chatScreens;
  int loginResult = 200;
};

// Tab roots for tests: plain view controllers titled by their tab, or what `makeRoot` makes;
// an interest selection of its own; the short-note screen is `shortNoteScreen`.
class TestAppScreens : public AppScreens {
 public:
  std::shared_ptr<UIViewController> makeTabRoot(int64_t index) override;
  std::shared_ptr<UIViewController> makeInterestingSelectViewController() override;
  bool isXiaoZhiTiaoViewController(const UIViewController& controller) const override;

  std::function<std::shared_ptr<UIViewController>(int64_t index)> makeRoot;
  std::vector<std::shared_ptr<UIViewController>> roots;  // as made, in order
  std::vector<std::shared_ptr<UIViewController>> interestSelections;
  std::shared_ptr<UIViewController> shortNoteScreen;
};

}  // namespace app::test
