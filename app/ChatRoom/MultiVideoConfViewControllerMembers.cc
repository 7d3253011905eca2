// The member side of the video conference screen: which member sits on which tile, member video,
// the conference notices and the tiles' sheets.

#include <algorithm>
#include <any>

#include "app/ChatRoom/MultiVideoConfViewController.h"
#include "app/ChatRoom/MultiVideoView.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECVoIPAccount.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr int64_t kVideoConfType = 2;
constexpr int64_t kSuccess = 200;
constexpr uint64_t kJoined = 601;
constexpr uint64_t kLeft = 602;
constexpr uint64_t kDismissed = 603;
constexpr uint64_t kRemoved = 604;
constexpr uint64_t kPublished = 607;
constexpr uint64_t kUnpublished = 608;
constexpr uint64_t kRefused = 609;
constexpr size_t kToastAccountUnits = 4;

// These titles are also the commands: the sheet's answer is recognised by its text, because the
// buttons shown vary and their positions with them. Each title must stay unique within its sheet.
constexpr const char* kCancelVideo = "取消视频";
constexpr const char* kRequestVideo = "请求视频";
constexpr const char* kCancelPublish = "取消发布视频";
constexpr const char* kPublish = "发布视频";
constexpr const char* kEnlarge = "放大";
constexpr const char* kShrink = "缩小";
constexpr const char* kRemoveMember = "移除成员";

// A missing account matches nothing, not even another missing one, so a free tile is never taken
// for a member's. The kind counts as well as the account.
bool sameMember(const ECVoIPAccount* a, const ECVoIPAccount* b) {
  return a && b && a->account == b->account && a->isVoIP == b->isVoIP;
}

// The address and port of a published video: "<address>:<port>", exactly one ":".
std::optional<std::pair<std::string, std::string>> splitSource(const std::string& source) {
  // "host:8000" gives "host" and "8000"; "host", "a:b:c" and an empty text give nothing. The parts
  // themselves are not checked, so ":" passes with two empty ones.
  const size_t colon = source.find(':');
  if (colon == std::string::npos || source.find(':', colon + 1) != std::string::npos) {
    return std::nullopt;
  }
  return std::make_pair(source.substr(0, colon), source.substr(colon + 1));
}

void showNote(const std::string& message) {
  RoomScreenTools::showAlert("提示", message, {}, "确定");
}

}  // namespace

// --- Placing and releasing members.

void MultiVideoConfViewController::addMemberToView(
    const std::shared_ptr<ECMultiVideoMeetingMember>& member) {
  // An entry without an account cannot be matched to a tile later, so it gets none.
  if (!member || !member->voipAccount) return;
  const std::shared_ptr<ECVoIPAccount>& account = member->voipAccount;
  const std::string name = shortName(account->account.value_or(""));
  if (isOwn(*account)) {
    // The own video is the engine's local preview in view1: nothing to request.
    view1->isDisplayVideo = true;
    view1->strVoip = account;
    view1->voipLabel->setText(name);
    view1->videoLabel->setText("");
    return;
  }
  std::shared_ptr<MultiVideoView> tile;
  for (int64_t tag = kFirstMemberTileTag; tag <= kLastMemberTileTag; ++tag) {
    std::shared_ptr<MultiVideoView> candidate = tileWithTag(tag);
    // A later list (or a join notice before it) names a member shown already: one tile each.
    if (sameMember(candidate->strVoip.get(), account.get())) return;
    // The search goes on after a free tile is found, because the member may sit further on. With
    // 7002 free and the member on 7004, stopping early would show that member twice.
    if (!candidate->strVoip && !tile) tile = candidate;
  }
  if (!tile) return;  // four members shown already: this one waits in the list
  // From here the tile is taken, whether or not a video follows.
  tile->strVoip = account;
  tile->voipLabel->setText(name);
  tile->videoLabel->setText("");
  // Without a request the tile still shows the member's name, and its sheet offers to request the
  // video later. A member who publishes nothing has an empty source and ends here.
  if (videoCount > kMaxVideoCount || !splitSource(member->videoSource)) return;
  tile->isDisplayVideo = true;
  requestVideo(tile, account, member->videoSource, /*fromSheet=*/false);
}

void MultiVideoConfViewController::requestVideo(const std::shared_ptr<MultiVideoView>& tile,
                                                const std::shared_ptr<ECVoIPAccount>& account,
                                                const std::string& source, bool fromSheet) {
  const auto parts = splitSource(source);
  auto manager = RoomScreenTools::meetingManager();
  if (!parts || !manager || left_) return;
  // The engine gets the conference address before the first video is requested; once one has been
  // stored, this call changes nothing.
  setVideoConf(parts->first);
  if (!fromSheet) RoomScreenTools::showBusy(*view());
  auto self = sharedAs<MultiVideoConfViewController>();
  // A copy, because by the time of the answer the tile may have been released or given to someone
  // else. The count must go to the member who was asked for.
  const ECVoIPAccount requested = *account;
  std::weak_ptr<MultiVideoView> shown = tile;
  manager->requestMemberVideoWithAccount(
      account->account.value_or(""), tile->bgView.get(), curVideoConfId.value_or(""), std::nullopt,
      platform::Text::integerValue(parts->second),
      [self, requested, shown, fromSheet](const ECError& error, const std::string&,
                                          const std::string&) {
        // Only a request made while placing a member put up the busy overlay, so only that one
        // takes it down.
        if (!fromSheet) self->closeProgress();
        if (error.errorCode != kSuccess) {
          self->showErrorToast(error);
          return;
        }
        self->videoCounted(requested);
        // For a request from the sheet the flag waits for success, so after a failure the sheet
        // still offers "请求视频".
        if (auto tile = shown.lock(); tile && fromSheet) tile->isDisplayVideo = true;
      });
}

// The set makes a repeated success count once. As long as only this method and videoUncounted
// change them, videoCount equals the size of countedVideos_.
void MultiVideoConfViewController::videoCounted(const ECVoIPAccount& account) {
  if (countedVideos_.insert({account.account.value_or(""), account.isVoIP}).second) ++videoCount;
}

// A member not in the set changes nothing. Cancelling from the sheet and then seeing the member
// leave therefore lowers the count once, and it cannot drop below zero.
void MultiVideoConfViewController::videoUncounted(const ECVoIPAccount& account) {
  if (countedVideos_.erase({account.account.value_or(""), account.isVoIP}) > 0) --videoCount;
}

void MultiVideoConfViewController::removeMemberFromView(
    const std::shared_ptr<ECMultiVideoMeetingMember>& member) {
  if (!member || !member->voipAccount) return;
  std::shared_ptr<MultiVideoView> tile;
  // Starts at the own tile, unlike the search in addMemberToView, so the user's entry can be
  // released too. The first match is enough, as a member has one tile at most.
  for (int64_t tag = kOwnTileTag; tag <= kLastMemberTileTag && !tile; ++tag) {
    std::shared_ptr<MultiVideoView> candidate = tileWithTag(tag);
    if (sameMember(candidate->strVoip.get(), member->voipAccount.get())) tile = candidate;
  }
  if (!tile) return;
  // Copied because the answer arrives after releaseTile has emptied the tile.
  const ECVoIPAccount released = *member->voipAccount;
  auto manager = RoomScreenTools::meetingManager();
  // After leaving, no cancel request is sent, but the tile is still cleared below.
  if (manager && !left_) {
    auto self = sharedAs<MultiVideoConfViewController>();
    manager->cancelMemberVideoWithAccount(
        released.account.value_or(""), curVideoConfId.value_or(""), std::nullopt,
        [self, released](const ECError& error, const std::string&, const std::string&) {
          self->closeProgress();
          if (error.errorCode != kSuccess) {
            self->showErrorToast(error);
            return;
          }
          self->videoUncounted(released);
        });
  }
  // The tile is freed without waiting for the answer, so the next member to join can have it right
  // away. The count follows only when the cancel request succeeds.
  releaseTile(*tile);
}

void MultiVideoConfViewController::releaseTile(MultiVideoView& tile) {
  tile.isDisplayVideo = false;
  tile.ivChoose->setHidden(true);
  // Works on a copy, since removing a view changes the list of subviews that is being walked.
  const std::vector<std::shared_ptr<UIView>> rendering = tile.bgView->subviews();
  for (const auto& subview : rendering) subview->removeFromSuperview();
  tile.bgView->backgroundColor = UIColor::clearColor();
  // This is what makes the tile free: addMemberToView takes a tile only when it has no account.
  tile.strVoip.reset();
  tile.videoLabel->setText("待加入");
  tile.voipLabel->setText("");
  tile.icon->setHidden(true);
}

void MultiVideoConfViewController::setVideoConf(const std::string& address) {
  // The first address that is not empty wins and stays for the life of the screen; addresses from
  // later members are ignored.
  if (address.empty() || confAddr) return;
  confAddr = address;
  if (auto manager = RoomScreenTools::meetingManager())
    (void)manager->setVideoConferenceAddr(address);
}

// --- Notices.

void MultiVideoConfViewController::receiveMultiVideoMeetingMsg(
    const platform::Notification& notification) {
  // The pointer form of any_cast yields null for a notification that carries something else, where
  // the reference form would throw.
  const auto* held = std::any_cast<std::shared_ptr<ECMultiVideoMeetingMsg>>(&notification.object);
  if (!held || !*held) return;
  const ECMultiVideoMeetingMsg& msg = **held;
  // Drops notices for other rooms, and any notice that arrives before inRoom has stored a number.
  if (!msg.roomNo || !curVideoConfId || *msg.roomNo != *curVideoConfId) return;
  switch (msg.type) {
    case kJoined:
      membersJoined(msg);
      break;
    case kLeft:
      if (membersLeft(msg.exitArr.value_or(std::vector<std::shared_ptr<ECVoIPAccount>>{}))) {
        restartTips("有人退出会议");
      }
      break;
    case kDismissed:
      // A creator who is leaving already knows that the room is going, so the screen closes
      // without asking. Everyone else first gets an alert, and its button leaves the conference.
      if (!isCreatorExit) {
        auto alert = std::make_shared<UIAlertView>(
            "会议被解散", "抱歉，该会议已经被创建者解散，点击确定可以退出！",
            std::weak_ptr<UIAlertViewDelegate>(sharedAs<MultiVideoConfViewController>()), "确定");
        alert->tag = kAlertDismissed;
        showKeptAlert(alert);
      } else {
        dismissKeptAlert();
        exitVideoConf();
      }
      break;
    case kRemoved:
      memberRemoved(msg);
      break;
    case kPublished:
    case kUnpublished:
      memberVideoChanged(msg, msg.type == kPublished);
      break;
    case kRefused:
      // The tag has no case of its own in alertViewClickedButtonAtIndex, so the button only closes
      // the alert.
      RoomScreenTools::showAlert("拒接", "抱歉，对方拒绝了你的请求",
                                 sharedAs<MultiVideoConfViewController>(), "确定", {},
                                 kAlertRefused);
      break;
    default:
      break;
  }
}

void MultiVideoConfViewController::membersJoined(const ECMultiVideoMeetingMsg& msg) {
  const std::string own = ownAccount();
  bool added = false;
  for (const auto& entry : msg.joinArr.value_or(std::vector<std::shared_ptr<ECVoIPAccount>>{})) {
    if (!entry) continue;
    // The member query and the join notice can both name the same person; whoever is on the list
    // already is skipped and announces nothing.
    const bool listed = std::any_of(membersArray.begin(), membersArray.end(), [&](const auto& m) {
      return sameMember(m->voipAccount.get(), entry.get());
    });
    if (listed) continue;
    auto member = std::make_shared<ECMultiVideoMeetingMember>();
    member->voipAccount = std::make_shared<ECVoIPAccount>(*entry);
    member->role = 0;
    // One notice carries a single video state and source, which are given to every member who
    // joins with it.
    member->videoState = msg.videoState;
    member->videoSource = msg.videoSource.value_or("");
    const std::string account = entry->account.value_or("");
    // Only accounts longer than four UTF-16 units get the notice: "12345" shows "2345加入会议", while
    // "1234" shows none. The user's own joining is not announced either.
    if (account != own && platform::Text::utf16(account).size() > kToastAccountUnits) {
      showProgress(RoomScreenTools::lastCharacters(account, kToastAccountUnits) + "加入会议");
    }
    membersArray.push_back(member);
    addMemberToView(member);
    added = true;
  }
  // The banner restarts once per notice, however many members joined with it, and not at all if
  // they were all on the list already.
  if (added) restartTips("有人加入会议");
}

bool MultiVideoConfViewController::membersLeft(
    const std::vector<std::shared_ptr<ECVoIPAccount>>& accounts) {
  std::vector<std::shared_ptr<ECMultiVideoMeetingMember>> noted;
  for (const auto& entry : accounts) {
    const std::vector<std::shared_ptr<ECMultiVideoMeetingMember>> snapshot = membersArray;
    for (const auto& member : snapshot) {
      if (!sameMember(member->voipAccount.get(), entry.get())) continue;
      // The same account named twice in a notice is noted once. The list itself is trimmed only
      // after the loops, when the tiles have been released.
      if (std::find(noted.begin(), noted.end(), member) == noted.end()) noted.push_back(member);
      removeMemberFromView(member);
    }
  }
  std::erase_if(membersArray, [&](const auto& member) {
    return std::find(noted.begin(), noted.end(), member) != noted.end();
  });
  // Tells the caller whether somebody on the list really went; only then does the status line
  // change.
  return !noted.empty();
}

void MultiVideoConfViewController::memberRemoved(const ECMultiVideoMeetingMsg& msg) {
  if (!msg.who) return;
  // The user's own removal does not close the screen by itself. It leaves once the alert is
  // answered, through the kAlertRemoved case.
  if (isOwn(*msg.who)) {
    auto alert = std::make_shared<UIAlertView>(
        "您已被请出会议", "抱歉，您被创建者请出会议了，点击确定以退出",
        std::weak_ptr<UIAlertViewDelegate>(sharedAs<MultiVideoConfViewController>()), "确定");
    alert->tag = kAlertRemoved;
    showKeptAlert(alert);
    return;
  }
  if (membersLeft({msg.who})) restartTips("有人被踢出会议");
}

void MultiVideoConfViewController::memberVideoChanged(const ECMultiVideoMeetingMsg& msg,
                                                      bool published) {
  for (const auto& member : membersArray) {
    if (!sameMember(member->voipAccount.get(), msg.who.get())) continue;
    member->videoState = msg.videoState;
    // Only the list changes, not the tile. A later request from the sheet picks up the new source;
    // after unpublishing the source is empty, so requestVideo turns such a request away.
    member->videoSource = published ? msg.videoSource.value_or("") : "";
    break;
  }
  const std::string who = msg.who ? msg.who->account.value_or("") : "";
  showNote(who + (published ? "发布视频" : "取消发布视频"));
}

void MultiVideoConfViewController::restartTips(const std::string& status) {
  // Stopping first makes a banner that is still blinking begin its six passes again.
  pointImg->stopAnimating();
  pointImg->startAnimating();
  statusView->setText(status);
}

// --- The tiles' sheets.

void MultiVideoConfViewController::onChooseIndex(
    int64_t index, const std::shared_ptr<ECVoIPAccount>& voipAccount) {
  std::shared_ptr<MultiVideoView> tile = tileWithTag(index);
  // A tile without a member opens no sheet.
  if (!tile || !voipAccount) return;
  // The sheet's answer brings only a title, so the member it is about has to be remembered here.
  curMember = voipAccount;
  const bool own = isOwn(*voipAccount);
  std::vector<std::string> buttons;
  if (own) {
    // State 1 means the own video is published and 2 that it is not, as the answers in
    // ownSheetAnswered set it. Any other value, such as the initial 0, offers neither button.
    if (myVideoState == 1) buttons.push_back(kCancelPublish);
    if (myVideoState == 2) buttons.push_back(kPublish);
  } else {
    buttons.push_back(tile->isDisplayVideo ? kCancelVideo : kRequestVideo);
  }
  buttons.push_back(tile->isZoomBig ? kShrink : kEnlarge);
  // Only the creator may remove members, and never himself. On a member whose video is showing,
  // the creator thus gets "取消视频", "放大" and "移除成员".
  if (isCreator && !own) buttons.push_back(kRemoveMember);
  auto sheet = std::make_shared<UIActionSheet>(
      "选择", std::weak_ptr<UIActionSheetDelegate>(sharedAs<MultiVideoConfViewController>()),
      "取消", std::nullopt, buttons);
  sheet->tag = own ? kOwnSheetTag : kMemberSheetTag;
  UIWindow* window = view()->window();
  sheet->showInView(window ? static_cast<UIView*>(window) : view().get());
}

void MultiVideoConfViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet,
                                                                   int64_t buttonIndex) {
  if (buttonIndex == actionSheet.cancelButtonIndex()) return;
  const std::string title = actionSheet.buttonTitleAtIndex(buttonIndex);
  if (actionSheet.tag == kMemberSheetTag) memberSheetAnswered(title);
  if (actionSheet.tag == kOwnSheetTag) ownSheetAnswered(title);
}

void MultiVideoConfViewController::memberSheetAnswered(const std::string& title) {
  std::shared_ptr<MultiVideoView> tile;
  for (int64_t tag = kFirstMemberTileTag; tag <= kLastMemberTileTag && !tile; ++tag) {
    std::shared_ptr<MultiVideoView> candidate = tileWithTag(tag);
    if (sameMember(candidate->strVoip.get(), curMember.get())) tile = candidate;
  }
  // The tile is looked up afresh because the member may have left while the sheet was open; in
  // that case the answer is dropped.
  if (!tile) return;
  auto manager = RoomScreenTools::meetingManager();
  if (title == kCancelVideo) {
    auto self = sharedAs<MultiVideoConfViewController>();
    if (manager && !left_) {
      manager->cancelMemberVideoWithAccount(
          curMember->account.value_or(""), curVideoConfId.value_or(""), std::nullopt,
          [self](const ECError& error, const std::string&, const std::string&) {
            if (error.errorCode != kSuccess) self->showErrorToast(error);
          });
    }
    // Uncounted at once, without waiting for the engine. When the member leaves later, the release
    // finds nothing left to uncount.
    videoUncounted(*curMember);
    tile->isDisplayVideo = false;
  } else if (title == kRequestVideo) {
    if (videoCount > kMaxVideoCount) {
      showNote("视频数过多，请先取消一个");
      return;
    }
    const std::vector<std::shared_ptr<ECMultiVideoMeetingMember>> snapshot = membersArray;
    for (const auto& member : snapshot) {
      if (sameMember(member->voipAccount.get(), curMember.get())) {
        // The source comes from the list, which the publish notices keep up to date, not from the
        // moment the tile was filled.
        requestVideo(tile, curMember, member->videoSource, /*fromSheet=*/true);
      }
    }
  } else if (title == kEnlarge || title == kShrink) {
    zoom(*tile);
  } else if (title == kRemoveMember) {
    removeCurMember();
  }
}

void MultiVideoConfViewController::ownSheetAnswered(const std::string& title) {
  if (title == kEnlarge || title == kShrink) {
    zoom(*view1);
    return;
  }
  const bool publish = title == kPublish;
  // Any title that is not one of the two publishing commands ends here, so below "not publish" can
  // only mean cancel.
  if (!publish && title != kCancelPublish) return;
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  auto self = std::weak_ptr<MultiVideoConfViewController>(sharedAs<MultiVideoConfViewController>());
  auto answered = [self, publish](const ECError& error, const std::optional<std::string>&) {
    auto screen = self.lock();
    if (!screen) return;
    if (error.errorCode != kSuccess) {
      screen->showErrorToast(error);
      return;
    }
    // Changed only on success, so after a failure the sheet offers the same step again.
    screen->myVideoState = publish ? 1 : 2;
  };
  if (publish) {
    manager->publishSelfVideoFrameInVideoMeeting(curVideoConfId.value_or(""), answered);
  } else {
    manager->cancelPublishSelfVideoFrameInVideoMeeting(curVideoConfId.value_or(""), answered);
  }
}

void MultiVideoConfViewController::zoom(MultiVideoView& tile) {
  // Must be read before the reset, which clears it. Otherwise shrinking a tile would enlarge it
  // again straight away.
  const bool wasEnlarged = tile.isZoomBig;
  resetVideoViewFrame();
  if (wasEnlarged) return;
  tile.isZoomBig = true;
  // The reset above has put back any other enlarged tile, so at most one tile covers the large
  // frame.
  tile.setFrame(mainView->frame());
}

void MultiVideoConfViewController::resetVideoViewFrame() {
  for (int64_t tag = kOwnTileTag; tag <= kLastMemberTileTag; ++tag) {
    std::shared_ptr<MultiVideoView> tile = tileWithTag(tag);
    if (!tile->isZoomBig) continue;
    tile->isZoomBig = false;
    tile->setFrame(tile->originFrame);
  }
}

void MultiVideoConfViewController::removeCurMember() {
  auto manager = RoomScreenTools::meetingManager();
  RoomScreenTools::showBusy(*view());
  if (!manager) return;
  auto removed = std::make_shared<ECVoIPAccount>();
  removed->account = curMember->account;
  removed->isVoIP = curMember->isVoIP;
  auto self = std::weak_ptr<MultiVideoConfViewController>(sharedAs<MultiVideoConfViewController>());
  manager->removeMemberFromMultMeetingByMeetingType(
      kVideoConfType, curVideoConfId.value_or(""), removed,
      [self](const ECError& error, const std::shared_ptr<ECVoIPAccount>&) {
        auto screen = self.lock();
        if (!screen) return;
        screen->closeProgress();
        // Success changes nothing on the tiles here. The member leaves the list and the tile when
        // the removal notice arrives and memberRemoved handles it.
        if (error.errorCode != kSuccess) screen->showErrorToast(error);
      });
}
