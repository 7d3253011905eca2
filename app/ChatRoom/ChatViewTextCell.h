#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/ChatViewCell.h"
#include "platform/uikit/NSDataDetector.h"
#include "platform/uikit/NSParagraphStyle.h"

class NSAttributedString;

// The row of a text message: the text in a multi-line label inside the bubble, the bubble sized
// to it, web links drawn blue and underlined; a tap on a link's character opens it (http and
// https only). ChatViewCallTextCell is the same design with other constants. Main thread only.
class ChatViewTextCell : public ChatViewCell {
 public:
  ChatViewTextCell(bool isSender, std::string reuseIdentifier);

  static double getHightOfCellViewWith(const ECMessageBody* body);

  // The character index (UTF-16) under `point` in the label's coordinates, or NSNotFound.
  uint64_t characterIndexAtPoint(CGPoint point) const;
  static bool isIndex(uint64_t index, NSRange range);
  // Draws the links into the label's text (the index is not used).
  void highlightLinksWithIndex(uint64_t index);

  std::shared_ptr<NSDataDetector> detector;
  std::vector<NSTextCheckingResult> urlMatches;

  // ChatViewCell
  void bubbleViewTapGesture(UIGestureRecognizer& tap) override;
  void layoutSubviews() override;

  std::shared_ptr<UILabel> labelForTest() const { return _label; }

 protected:
  // What sets the text cell and the call-record cell apart.
  struct Design {
    NSLineBreakMode wrapping;
    bool widthFromScreen;  // width limit W * 3 / 5, else 180
    CGPoint senderLabel;   // in points of a 375-wide screen when scaled
    CGPoint receiverLabel;
    bool scaleLabel;
    double receiverGap;  // between the portrait and a received bubble
    CGSize bubblePadding;
    bool whiteSenderText;
    const char* tapEvent;
  };
  static const Design kTextDesign;

  ChatViewTextCell(bool isSender, std::string reuseIdentifier, const Design& design);
  // The body's text; an absent text becomes "" (stored so on the body).
  virtual std::string bodyText();
  static double contentHeight(const std::string& text, const Design& design);

 private:
  NSAttributedString styledText(const std::string& text) const;
  static CGSize measure(const std::string& text, const Design& design);

  const Design& design_;
  std::shared_ptr<UILabel> _label;
};

// The row of a call record (its call text), wrapped by character within 180 points.
class ChatViewCallTextCell : public ChatViewTextCell {
 public:
  ChatViewCallTextCell(bool isSender, std::string reuseIdentifier);
  static double getHightOfCellViewWith(const ECMessageBody* body);

 protected:
  std::string bodyText() override;

 private:
  static const Design kCallDesign;
};
