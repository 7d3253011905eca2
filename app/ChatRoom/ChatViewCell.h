#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/client/ECMessage.h"
#include "platform/uikit/UITableViewCell.h"

class UIActivityIndicatorView;
class UIButton;
class UIGestureRecognizer;
class UIImageView;
class UILabel;

// The two values the chat screen attaches to each message it shows (a side table; a message
// without an entry reads no). Main thread only.
namespace ChatMessageFlags {
inline constexpr const char* kMessageShowTimeKey = "KMessageShowTimeKey";
inline constexpr const char* kMessageVoicePlayingKey = "KMessageVoicePlayingKey";

bool value(const ECMessage& message, const std::string& key);
// The value when one was set.
std::optional<bool> find(const std::shared_ptr<ECMessage>& message, const std::string& key);
void setValue(const std::shared_ptr<ECMessage>& message, const std::string& key, bool value);
}  // namespace ChatMessageFlags

// The common base of the chat screen's message rows: portrait, bubble, time line, the sender's
// name of a received group message and the send-state mark, in the sender's or the receiver's
// mirror layout. Concrete cells fill and size the bubble in layoutSubviews and then call
// updateMessageSendStatus. Taps become custom events up the responder chain
// (UIResponderCustom.h). Main thread only.
class ChatViewCell : public UITableViewCell {
 public:
  // initWithIsSender:reuseIdentifier:
  ChatViewCell(bool isSender, std::string reuseIdentifier);

  // Keeps the message; the next layout shows it.
  virtual void bubbleViewWithData(std::shared_ptr<ECMessage> message);
  // Vertical placement, time line, sender name, send-state mark and receiver portrait.
  void updateMessageSendStatus(int64_t state);
  // The time line's text for a time in milliseconds since 1970, against the current date.
  static std::string getDateDisplayString(int64_t milliseconds);
  // The content height of a row showing `body`; 0 here.
  static double getHightOfCellViewWith(const ECMessageBody* body);

  virtual void bubbleViewTapGesture(UIGestureRecognizer& tap);
  void portraitImgTapGesture();
  void resendBtnTap();

  bool canBecomeFirstResponder() const override { return true; }

  bool isSender;
  std::shared_ptr<UIImageView> portraitImg;
  std::shared_ptr<UILabel> fromId;  // receiver cells only
  std::shared_ptr<UIView> bubbleView;
  std::shared_ptr<ECMessage> displayMessage;

  // For tests: the send-state parts.
  std::shared_ptr<UIView> sendStatusViewForTest() const { return _sendStatusView; }
  std::shared_ptr<UIActivityIndicatorView> activityViewForTest() const { return _activityView; }
  std::shared_ptr<UIButton> retryBtnForTest() const { return _retryBtn; }
  std::shared_ptr<UILabel> timeLabelForTest() const { return _timeLabel; }

 protected:
  std::shared_ptr<UIView> _sendStatusView;
  std::shared_ptr<UIActivityIndicatorView> _activityView;
  std::shared_ptr<UIButton> _retryBtn;
  std::shared_ptr<UILabel> _timeLabel;
};
