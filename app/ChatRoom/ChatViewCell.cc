/*
 * Builds the parts that message rows share and places them once the bubble has its size. The
 * constructor lays out the sender's or the receiver's side a single time; bubbleViewWithData then
 * only swaps the message and asks for a layout, and updateMessageSendStatus moves everything to
 * match that message. Whether the time line shows comes from the flag table, which belongs to the
 * messages and so outlasts the reuse of a cell. Taps leave as named events that carry the message,
 * or the cell itself for a resend.
 */
#include "app/ChatRoom/ChatViewCell.h"

#include <algorithm>
#include <map>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/UIResponderCustom.h"
#include "app/shell/Helper.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace ChatMessageFlags {
namespace {

using Table = std::map<std::weak_ptr<ECMessage>, std::map<std::string, bool>,
                       std::owner_less<std::weak_ptr<ECMessage>>>;

// One table for the process, made on first use. The keys are weak, so a flag doesn't keep its
// message alive, and owner_less compares control blocks, so the map's order still holds after a
// message has died.
Table& table() {
  static Table flags;
  return flags;
}

}  // namespace

// Walks the table, because a plain reference can't be looked up by owner. An entry whose message
// has died locks to null and matches no address, so a new message in the same memory can't inherit
// its flags.
bool value(const ECMessage& message, const std::string& key) {
  for (const auto& [owner, values] : table()) {
    auto shared = owner.lock();
    if (shared.get() != &message) continue;
    auto found = values.find(key);
    return found != values.end() && found->second;
  }
  return false;
}

std::optional<bool> find(const std::shared_ptr<ECMessage>& message, const std::string& key) {
  auto entry = table().find(message);
  if (entry == table().end()) return std::nullopt;
  auto found = entry->second.find(key);
  if (found == entry->second.end()) return std::nullopt;
  return found->second;
}

void setValue(const std::shared_ptr<ECMessage>& message, const std::string& key, bool value) {
  // Nothing else removes the entries of dead messages; without this step the table would grow with
  // every message flagged.
  std::erase_if(table(), [](const auto& entry) { return entry.first.expired(); });
  table()[message][key] = value;
}

}  // namespace ChatMessageFlags

namespace {

const UIColor kCellColor = UIColor::colorWithRed(0.93, 0.93, 0.93, 1);
constexpr double kPortraitSide = 40;

// The head picture whose address is stored under `key`, "morentouxiang" until it arrives.
void loadPortrait(const std::shared_ptr<UIImageView>& view, const char* key) {
  auto address = platform::UserDefaults::standardUserDefaults().objectForKey(key);
  platform::setImageWithURL(view, Helper::imageUrl(address), UIImage::imageNamed("morentouxiang"));
}

}  // namespace

ChatViewCell::ChatViewCell(bool isSender, std::string reuseIdentifier)
    : UITableViewCell(UITableViewCellStyleDefault, std::move(reuseIdentifier)), isSender(isSender) {
  backgroundColor = kCellColor;
  selectionStyle = UITableViewCellSelectionStyleNone;
  const double width = UIScreen::mainScreen()->bounds().size.width;

  double portraitX = isSender ? width - 50 : 10;
  portraitImg =
      std::make_shared<UIImageView>(CGRectMake(portraitX, 10, kPortraitSide, kPortraitSide));
  portraitImg->layer().cornerRadius = 20;
  portraitImg->setClipsToBounds(true);
  portraitImg->contentMode = UIViewContentModeScaleAspectFit;
  portraitImg->userInteractionEnabled = true;
  contentView()->addSubview(portraitImg);
  if (isSender) loadPortrait(portraitImg, "headPic");

  if (!isSender) {
    fromId = std::make_shared<UILabel>(CGRectMake(portraitX + kPortraitSide + 10, 10, 220, 15));
    fromId->font = UIFont::systemFontOfSize(11);
    fromId->textColor = UIColor::grayColor();
    fromId->backgroundColor = kCellColor;
    contentView()->addSubview(fromId);
  }

  bubbleView = std::make_shared<UIView>();
  contentView()->addSubview(bubbleView);
  // The bubble has no size yet, so the picture starts empty and follows each later bubble frame
  // through its flexible width and height.
  auto background = std::make_shared<UIImageView>(bubbleView->bounds());
  background->tag = 1000;
  background->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  background->image = UIImage::imageNamed(isSender ? "chat_sender_bg" : "chat_receiver_bg")
                          ->stretchableImageWithLeftCapWidth(33, 33);
  bubbleView->addSubview(background);

  if (isSender) {
    _sendStatusView = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    _sendStatusView->backgroundColor = kCellColor;
    _activityView = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    _sendStatusView->addSubview(_activityView);
    _retryBtn = std::make_shared<UIButton>(CGRectMake(0, 0, 28, 28));
    _retryBtn->setImage(UIImage::imageNamed("messageSendFailed"), UIControlStateNormal);
    _retryBtn->hidden = true;
    // A bare this, since the cell owns the button: a shared pointer to the cell held here would
    // form a cycle and keep both alive.
    _retryBtn->addTarget([this] { resendBtnTap(); }, UIControlEventTouchUpInside);
    _sendStatusView->addSubview(_retryBtn);
    contentView()->addSubview(_sendStatusView);
  }

  bubbleView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      [this](UIGestureRecognizer& tap) { bubbleViewTapGesture(tap); }));
  portraitImg->addGestureRecognizer(
      std::make_shared<UITapGestureRecognizer>([this] { portraitImgTapGesture(); }));

  _timeLabel = std::make_shared<UILabel>(CGRectMake(0, 0, width, 30));
  _timeLabel->textAlignment = NSTextAlignmentCenter;
  _timeLabel->font = UIFont::systemFontOfSize(11);
  _timeLabel->textColor = UIColor::grayColor();
  _timeLabel->backgroundColor = kCellColor;
  _timeLabel->hidden = true;
  contentView()->addSubview(_timeLabel);
}

void ChatViewCell::bubbleViewWithData(std::shared_ptr<ECMessage> message) {
  displayMessage = std::move(message);
  setNeedsLayout();
}

// Needs the bubble at its final size, as the send mark is centred on it. Cells are reused, so the
// hidden flags are set both ways and none stays from the message shown before.
void ChatViewCell::updateMessageSendStatus(int64_t state) {
  if (!displayMessage) return;
  const ECMessage& message = *displayMessage;
  bool showTime = ChatMessageFlags::value(message, ChatMessageFlags::kMessageShowTimeKey);
  // The time line is 30 points high, so with it the content starts at 30 + 10 = 40.
  double y = showTime ? 40 : 10;
  _timeLabel->hidden = !showTime;
  if (showTime) {
    int64_t milliseconds = 0;
    try {
      // stoll throws on text without a leading number or with one out of range; the time then
      // stays 0 and the line shows the start of 1970.
      milliseconds = std::stoll(message.timestamp);
    } catch (const std::exception&) {
    }
    _timeLabel->setText(getDateDisplayString(milliseconds));
  }

  bool groupReceived = message.isGroup && !isSender;
  if (fromId) {
    fromId->hidden = !groupReceived;
    if (groupReceived) {
      fromId->setText(DemoGlobalClass::sharedInstance().getOtherNameWithPhone(message.from));
      fromId->setFrame(CGRectMake(60, y, 220, 15));
    }
  }
  CGRect portrait = portraitImg->frame();
  portrait.origin.y = y;
  portraitImg->setFrame(portrait);
  CGRect bubble = bubbleView->frame();
  // The name takes 15 points above the bubble: without a time line it spans 10 to 25 and the
  // bubble starts at 25, while the portrait stays at 10.
  bubble.origin.y = groupReceived ? y + 15 : y;
  bubbleView->setFrame(bubble);

  if (isSender) {
    bool marked = state == kECMessageStateSending || state == kECMessageStateSendFail;
    _sendStatusView->hidden = !marked;
    _activityView->hidden = state != kECMessageStateSending;
    _retryBtn->hidden = state != kECMessageStateSendFail;
    if (state == kECMessageStateSending) {
      _activityView->startAnimating();
    } else {
      _activityView->stopAnimating();
    }
    if (marked) {
      // Left of the bubble and centred on its height: a bubble at y 10 and 52 high puts the
      // 28-point mark at 10 + 26 - 14 = 22.
      _sendStatusView->setFrame(
          CGRectMake(bubble.origin.x - 30, bubble.origin.y + bubble.size.height / 2 - 14, 30, 28));
    }
    contentView()->bringSubviewToFront(_sendStatusView.get());
  } else if (message.isGroup || !portraitImg->image) {
    loadPortrait(portraitImg, "ChatPeopleHeadPic");
  }
}

std::string ChatViewCell::getDateDisplayString(int64_t milliseconds) {
  platform::Date date =
      platform::Date::dateWithTimeIntervalSince1970(static_cast<double>(milliseconds / 1000));
  platform::Calendar calendar = platform::Calendar::currentCalendar();
  platform::DateComponents then = calendar.components(date);
  platform::DateComponents now = calendar.components(platform::Date::now());
  const char* format = "MM-dd HH:mm:ss";
  std::string prefix;
  // The year is compared first, so the same day a year ago gets the full date and not 今天. Calendar
  // days count, not hours: at 00:01 on the 15th, a message from 23:59 on the 14th gets 昨天.
  if (then.year != now.year) {
    format = "yyyy-MM-dd HH:mm:ss";
  } else if (then.month == now.month && then.day == now.day) {
    prefix = "今天 ";
    format = "HH:mm:ss";
  } else if (then.month == now.month && then.day == now.day - 1) {
    prefix = "昨天 ";
    format = "HH:mm:ss";
  }
  return prefix + platform::DateFormatter(format).stringFromDate(date);
}

double ChatViewCell::getHightOfCellViewWith(const ECMessageBody* /*body*/) { return 0; }

void ChatViewCell::bubbleViewTapGesture(UIGestureRecognizer& /*tap*/) {
  if (!displayMessage) return;
  dispatchCustomEventWithName(UIResponderCustom::kChatViewCellBubbleViewEvent,
                              {{UIResponderCustom::kECMessageKey, displayMessage}});
}

void ChatViewCell::portraitImgTapGesture() {
  if (!displayMessage) return;
  dispatchCustomEventWithName(UIResponderCustom::kECMessagePortraitImgKey,
                              {{UIResponderCustom::kECMessageKey, displayMessage}});
}

// Sends the cell, not the message. The value is stored as a shared_ptr to ChatViewCell, and the
// receiver's any_cast must name exactly that type, not the concrete cell's.
void ChatViewCell::resendBtnTap() {
  dispatchCustomEventWithName(UIResponderCustom::kChatViewCellResendEvent,
                              {{UIResponderCustom::kTableCellKey, sharedAs<ChatViewCell>()}});
}
