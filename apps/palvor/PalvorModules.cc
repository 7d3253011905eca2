/*
 * Builds the concrete screens and chat services behind the abstract interfaces of the shell and
 * the chat module. Each factory creates a controller, fills in its fields while the concrete type
 * is still known, and returns it as a plain UIViewController pointer. The matching `is...` checks
 * and `setTime` later recover the concrete type with a cast. The two account calls of the chat
 * module and its engine delegate go through shared instances instead of new objects.
 */
#include "apps/palvor/PalvorModules.h"

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/VideoViewController.h"
#include "app/ChatRoom/VoipCallController.h"
#include "app/ChatRoom/VoipIncomingViewController.h"
#include "app/booking/MIneYuYueViewController.h"
#include "app/booking/USAMineViewController.h"
#include "app/booking/VantuViewController.h"
#include "app/feed/IssueTrendsViewController.h"
#include "app/feed/RankingListViewController.h"
#include "app/feed/ShouYeViewController.h"
#include "app/feed/ZanPicViewController.h"
#include "app/shell/MineViewController.h"
#include "app/social/HMDViewController.h"
#include "app/social/InterestingSelectViewController.h"
#include "app/social/MessageViewController.h"
#include "app/social/MineGuanZhuViewController.h"
#include "app/social/ReportViewController.h"
#include "app/social/XiaoZhiTiaoViewController.h"
#include "app/social/YaoQingMyFriendViewController.h"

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
    // Takes the remaining tab and also an index outside the known range, so a caller gets a screen
    // and not a null pointer.
    default:
      return std::make_shared<MineViewController>();
  }
}

std::shared_ptr<UIViewController> PalvorScreens::makeInterestingSelectViewController() {
  return std::make_shared<InterestingSelectViewController>();
}

// The cast is made on a pointer because a failed pointer cast gives null, while a failed reference
// cast throws. An object of a derived class matches too.
bool PalvorScreens::isXiaoZhiTiaoViewController(const UIViewController& controller) const {
  return dynamic_cast<const XiaoZhiTiaoViewController*>(&controller) != nullptr;
}

std::shared_ptr<UIViewController> PalvorScreens::makeXiaoZhiTiao(const nlohmann::json& orderId,
                                                                 const nlohmann::json& chatId,
                                                                 const std::string& nickName,
                                                                 bool isBackUSAMine) {
  // Kept as the concrete type until the fields are set: the returned base pointer no longer gives
  // access to them.
  auto screen = std::make_shared<XiaoZhiTiaoViewController>();
  screen->orderId = orderId;
  screen->chatId = chatId;
  screen->nickName = nickName;
  screen->isBackUSAMine = isBackUSAMine;
  return screen;
}

// Handles the screens this program supplies and leaves the rest to the base class. A new
// AccountScreen value without a line here therefore ends in AppScreens::makeAccountScreen.
std::shared_ptr<UIViewController> PalvorScreens::makeAccountScreen(AccountScreen which) {
  if (which == AccountScreen::kLikedPhotos) return std::make_shared<ZanPicViewController>();
  if (which == AccountScreen::kHeadPicture) return std::make_shared<IssueTrendsViewController>();
  if (which == AccountScreen::kMyBookings) return std::make_shared<MIneYuYueViewController>();
  if (which == AccountScreen::kFollowed) return std::make_shared<MineGuanZhuViewController>();
  if (which == AccountScreen::kBlacklist) return std::make_shared<HMDViewController>();
  if (which == AccountScreen::kInviteFriends) {
    return std::make_shared<YaoQingMyFriendViewController>();
  }
  // Called by its qualified name: an unqualified call would be virtual, come back to this override
  // and recurse without end.
  return AppScreens::makeAccountScreen(which);
}

std::shared_ptr<UIViewController> PalvorScreens::makeReportViewController(
    const nlohmann::json& picUserId) {
  // A new report screen is made for each request, so the reported id of one cannot carry over into
  // the next.
  auto report = std::make_shared<ReportViewController>();
  report->picUserId = picUserId;
  return report;
}

std::shared_ptr<UIViewController> PalvorScreens::makeHostPage(
    const nlohmann::json& usaId, const std::optional<NSIndexPath>& selectLocation,
    ReturnBlock block) {
  auto page = std::make_shared<USAMineViewController>();
  page->usaId = usaId;
  // The location and the callback go together. Given a location but an empty block, the page keeps
  // its own default for both, and the location passed in is dropped.
  if (block) {
    page->selectLocation = selectLocation;
    // `block` was taken by value, so it can be moved into the page; it must not be used after this
    // line.
    page->block = std::move(block);
  }
  return page;
}

bool PalvorScreens::isHostPage(const UIViewController& controller) const {
  return dynamic_cast<const USAMineViewController*>(&controller) != nullptr;
}

// Forwards to the shared helper, so the effect is not tied to this PalvorChatModule object.
void PalvorChatModule::openDataBasePath(const std::string& userId) {
  DeviceDBHelper::sharedInstance().openDataBasePath(userId);
}

void PalvorChatModule::setUserName(const std::string& userName) {
  DemoGlobalClass::sharedInstance().setUserName(userName);
}

std::shared_ptr<UIViewController> PalvorChatModule::makeChatViewController(
    const std::string& sessionId, int64_t startTime, const nlohmann::json& chatDic,
    const std::optional<std::string>& title) {
  auto chat = std::make_shared<ChatViewController>(sessionId);
  chat->setStartTime(startTime);
  chat->setChatDic(chatDic);
  // Without a title the call is skipped, which leaves whatever the chat screen has by itself. An
  // empty string is still a title and is set.
  if (title) chat->setTitle(*title);
  return chat;
}

bool PalvorChatModule::isChatViewController(const UIViewController& controller) const {
  return dynamic_cast<const ChatViewController*>(&controller) != nullptr;
}

void PalvorChatModule::setTime(UIViewController& chatViewController, int64_t seconds) {
  // The caller holds a base reference, so the type is tested here; for another kind of controller
  // the call does nothing.
  if (auto* chat = dynamic_cast<ChatViewController*>(&chatViewController)) chat->setTime(seconds);
}

std::shared_ptr<ECDeviceDelegate> PalvorChatModule::engineDelegate() {
  // Hands out the shared helper and not a new one, so repeated callers talk to the same delegate.
  return DeviceDelegateHelper::sharedInstance();
}

std::shared_ptr<UIViewController> PalvorCallScreens::makeVideoViewController(
    const std::string& callerName, const std::string& voipNo, int callstatus,
    const std::string& callID) {
  auto screen = std::make_shared<VideoViewController>(callerName, voipNo, callstatus);
  // The call id is passed on for an incoming video call alone. With another `callstatus` the
  // `callID` argument is ignored.
  if (callstatus == IncomingCallScreens::kVideoCallIncoming) screen->setCallID(callID);
  return screen;
}

std::shared_ptr<UIViewController> PalvorCallScreens::makeVoipIncomingViewController(
    const std::string& name, const std::string& phoneNO, const std::string& callID,
    const std::string& contactVoip, int status) {
  auto screen = std::make_shared<VoipIncomingViewController>(name, phoneNO, callID);
  // The constructor does not take the contact and the status, so both are set before the caller
  // sees the screen.
  screen->setContactVoip(contactVoip);
  screen->setStatus(status);
  return screen;
}

std::shared_ptr<UIViewController> PalvorCallScreens::makeVoipCallController(
    const std::string& callerName, const std::string& callerNo, const std::string& voipNo,
    int callType) {
  return std::make_shared<VoipCallController>(callerName, callerNo, voipNo, callType);
}
