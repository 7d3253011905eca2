#include "apps/palvor/PalvorModules.h"

#include "app/booking/VantuViewController.h"
#include "app/feed/IssueTrendsViewController.h"
#include "app/feed/RankingListViewController.h"
#include "app/feed/ShouYeViewController.h"
#include "app/shell/MineViewController.h"
#include "app/social/InterestingSelectViewController.h"
#include "app/social/MessageViewController.h"
#include "engine/client/ECDeviceDelegate.h"
#include "platform/foundation/Log.h"

namespace {

constexpr const char* kLogSubject = "palvor";

void notThereYet(const std::string& what) {
  platform::Log::info(kLogSubject, "the chat module is not there yet: " + what);
}

// Logs the engine's connection state; the chat module's own delegate takes its place later.
class ConnectionLog : public ECDeviceDelegate {
 public:
  void onConnectState(uint64_t state, const std::optional<ECError>& error) override {
    static constexpr const char* kStates[] = {"connected", "connecting", "failed"};
    std::string line = "engine " + std::string(state < 3 ? kStates[state] : "in another state");
    if (error) line += " (" + std::to_string(error->errorCode) + ")";
    platform::Log::info(kLogSubject, line);
  }
};

}  // namespace

std::shared_ptr<UIViewController> PalvorScreens::makeTabRoot(int64_t index) {
  switch (index) {
    case kHomeTab:
      return std::make_shared<ShouYeViewController>();
    case kRankingTab:
      return std::make_shared<RankingListViewController>();
    case kBookingTab:
      return std::make_shared<VantuViewController>();
    case kMessagesTab:
      return std::make_shared<MessageViewController>();
    default:
      return std::make_shared<MineViewController>();
  }
}

std::shared_ptr<UIViewController> PalvorScreens::makeInterestingSelectViewController() {
  return std::make_shared<InterestingSelectViewController>();
}

bool PalvorScreens::isXiaoZhiTiaoViewController(const UIViewController& /*controller*/) const {
  // The short-note screen comes with the social screens.
  return false;
}

std::shared_ptr<UIViewController> PalvorScreens::makeAccountScreen(AccountScreen which) {
  if (which == AccountScreen::kHeadPicture) return std::make_shared<IssueTrendsViewController>();
  return nullptr;
}

void PalvorChatModule::openDataBasePath(const std::string& userId) {
  notThereYet("no local message store opened for user " + userId);
}

void PalvorChatModule::setUserName(const std::string& userName) {
  notThereYet("chat user name " + userName + " not kept");
}

std::shared_ptr<UIViewController> PalvorChatModule::makeChatViewController(
    const std::string& sessionId, int64_t startTime, const nlohmann::json& /*chatDic*/,
    const std::optional<std::string>& /*title*/) {
  notThereYet("no chat screen for the session with " + sessionId + " (starts in " +
              std::to_string(startTime) + " s)");
  return nullptr;
}

bool PalvorChatModule::isChatViewController(const UIViewController& /*controller*/) const {
  return false;
}

void PalvorChatModule::setTime(UIViewController& /*chatViewController*/, int64_t /*seconds*/) {}

std::shared_ptr<ECDeviceDelegate> PalvorChatModule::engineDelegate() {
  if (!delegate_) {
    notThereYet("the engine's events go to a connection log");
    delegate_ = std::make_shared<ConnectionLog>();
  }
  return delegate_;
}
