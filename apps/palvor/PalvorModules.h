/*
 * Declares the three adapters that let the shell and the chat module open screens without knowing
 * their classes. Callers work with the base interfaces and get UIViewController pointers; the
 * concrete screen headers are needed by the implementation alone. None of the three declares
 * fields, so what a call sets up lives in the returned screen or in a shared helper.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/shell/AppScreens.h"
#include "app/shell/ChatModuleServices.h"

// What the program plugs into the shell's seams. The screens are the real ones of the feed,
// booking and social folders; the chat module's are its local store, shared state, chat screen
// and engine delegate.
class PalvorScreens : public AppScreens {
 public:
  // Accepts any index: one without a case of its own gives the same screen as the last tab.
  std::shared_ptr<UIViewController> makeTabRoot(int64_t index) override;
  std::shared_ptr<UIViewController> makeInterestingSelectViewController() override;
  bool isXiaoZhiTiaoViewController(const UIViewController& controller) const override;
  // Values not handled by this class go on to the AppScreens implementation.
  std::shared_ptr<UIViewController> makeAccountScreen(AccountScreen which) override;
  std::shared_ptr<UIViewController> makeReportViewController(
      const nlohmann::json& picUserId) override;
  std::shared_ptr<UIViewController> makeXiaoZhiTiao(const nlohmann::json& orderId,
                                                    const nlohmann::json& chatId,
                                                    const std::string& nickName,
                                                    bool isBackUSAMine) override;
  // `selectLocation` has an effect only together with a non-empty `block`. Pass both when the page
  // has to report back, neither when it is just shown.
  std::shared_ptr<UIViewController> makeHostPage(const nlohmann::json& usaId,
                                                 const std::optional<NSIndexPath>& selectLocation,
                                                 ReturnBlock block) override;
  // True for pages from `makeHostPage`, and for others of the same class however they were made.
  bool isHostPage(const UIViewController& controller) const override;
};

class PalvorChatModule : public ChatModuleServices {
 public:
  void openDataBasePath(const std::string& userId) override;
  void setUserName(const std::string& userName) override;
  // `title` may be absent, which is different from empty: an absent one leaves the screen's title
  // alone.
  std::shared_ptr<UIViewController> makeChatViewController(
      const std::string& sessionId, int64_t startTime, const nlohmann::json& chatDic,
      const std::optional<std::string>& title) override;
  bool isChatViewController(const UIViewController& controller) const override;
  // Meant for a controller that passes `isChatViewController`; one that does not is left
  // unchanged, with no error.
  void setTime(UIViewController& chatViewController, int64_t seconds) override;
  std::shared_ptr<ECDeviceDelegate> engineDelegate() override;
};

// The call screens the chat module presents: the outgoing and incoming voice call screens and the
// video call screen.
class PalvorCallScreens : public IncomingCallScreens {
 public:
  // `callID` is used only when `callstatus` is kVideoCallIncoming.
  std::shared_ptr<UIViewController> makeVideoViewController(const std::string& callerName,
                                                            const std::string& voipNo,
                                                            int callstatus,
                                                            const std::string& callID) override;
  std::shared_ptr<UIViewController> makeVoipIncomingViewController(
      const std::string& name, const std::string& phoneNO, const std::string& callID,
      const std::string& contactVoip, int status) override;
  std::shared_ptr<UIViewController> makeVoipCallController(const std::string& callerName,
                                                           const std::string& callerNo,
                                                           const std::string& voipNo,
                                                           int callType) override;
};
