/*
 * Builds a fixed-size bubble with an attachment icon and a file name beside it, mirrored for sent
 * and received messages. Geometry is set once in the constructor, from the portrait's frame. Each
 * layout then refreshes only the name and the send status from the current message.
 */
#include "app/ChatRoom/ChatViewFileCell.h"

#include "app/ChatRoom/UIResponderCustom.h"
#include "engine/client/ECMessageBody.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr double kBubbleWidth = 210;
constexpr double kBubbleHeight = 45;
constexpr double kIconSide = 26;
constexpr double kLabelHeight = 35;

}  // namespace

ChatViewFileCell::ChatViewFileCell(bool isSender, std::string reuseIdentifier)
    : ChatViewCell(isSender, std::move(reuseIdentifier)) {
  const CGRect portrait = portraitImg->frame();
  // The 220 is the 210 bubble width plus a 10 gap to the portrait, so it has to follow
  // kBubbleWidth.
  const double x =
      isSender ? portrait.origin.x - 220 : portrait.origin.x + portrait.size.width + 10;
  bubbleView->setFrame(CGRectMake(x, portrait.origin.y, kBubbleWidth, kBubbleHeight));
  icon_ = std::make_shared<UIImageView>(CGRectMake(isSender ? 10 : 20, 10, kIconSide, kIconSide));
  icon_->image = UIImage::imageNamed("attachment_icon");
  bubbleView->addSubview(icon_);
  const double right = icon_->frame().origin.x + kIconSide;
  const double labelX = isSender ? right + 5 : right + 10;
  // Sent: the icon ends at 36, the label starts at 41 and is 159 wide. Received: 46, 56 and 149.
  const double labelWidth = kBubbleWidth - labelX - (isSender ? 10 : 5);
  fileNameLabel = std::make_shared<UILabel>(CGRectMake(labelX, 5, labelWidth, kLabelHeight));
  fileNameLabel->font = UIFont::systemFontOfSize(13);
  fileNameLabel->numberOfLines = 0;
  bubbleView->addSubview(fileNameLabel);
}

double ChatViewFileCell::getHightOfCellViewWith(const ECMessage& /*message*/) { return kRowHeight; }

void ChatViewFileCell::bubbleViewTapGesture(UIGestureRecognizer& /*tap*/) {
  if (!displayMessage) return;
  dispatchCustomEventWithName(UIResponderCustom::kChatViewFileCellBubbleViewEvent,
                              {{UIResponderCustom::kECMessageKey, displayMessage}});
}

void ChatViewFileCell::layoutSubviews() {
  ChatViewCell::layoutSubviews();
  if (!displayMessage) return;
  auto* body = dynamic_cast<ECFileMessageBody*>(displayMessage->messageBody.get());
  // A body of another kind gives an empty name, which also clears what a reused cell showed
  // before.
  fileNameLabel->setText(body ? body->displayName : std::string());
  updateMessageSendStatus(displayMessage->messageState);
}
