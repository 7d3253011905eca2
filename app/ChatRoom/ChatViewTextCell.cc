/*
 * Lays out a text bubble around its measured text, marks links in it and opens the web link under
 * a tap. A Design holds what differs between the plain and the call variant, such as wrapping,
 * offsets and tap event, so both share the measuring, styling and hit-testing code. Layout finds
 * the links first and stores them in urlMatches, which styling and tap handling then read, so a
 * tap relies on the last layout's text. The static height methods measure as layout does, to keep
 * row and bubble in step.
 */
#include "app/ChatRoom/ChatViewTextCell.h"

#include <algorithm>
#include <cmath>

#include "app/ChatRoom/UIResponderCustom.h"
#include "platform/uikit/CTFrame.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

double screenWidth() { return UIScreen::mainScreen()->bounds().size.width; }

UIFont textFont() { return UIFont::systemFontOfSize(15); }

bool isWebAddress(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

}  // namespace

// The values are positional, so their order has to match the fields of Design; the same goes for
// kCallDesign.
const ChatViewTextCell::Design ChatViewTextCell::kTextDesign = {
    NSLineBreakByWordWrapping,
    true,
    {8, 5},
    {16, 5},
    true,
    5,
    {28, 12},
    true,
    UIResponderCustom::kChatViewTextCellBubbleViewEvent};

const ChatViewTextCell::Design ChatViewCallTextCell::kCallDesign = {
    NSLineBreakByCharWrapping,
    false,
    {9, 2},
    {16, 2},
    false,
    10,
    {25, 6},
    false,
    UIResponderCustom::kChatViewCallTextCellBubbleViewEvent};

ChatViewTextCell::ChatViewTextCell(bool isSender, std::string reuseIdentifier)
    : ChatViewTextCell(isSender, std::move(reuseIdentifier), kTextDesign) {}

ChatViewTextCell::ChatViewTextCell(bool isSender, std::string reuseIdentifier, const Design& design)
    : ChatViewCell(isSender, std::move(reuseIdentifier)), design_(design) {
  _label = std::make_shared<UILabel>(CGRectMake(isSender ? 5 : 10, 2, 0, 0));
  _label->numberOfLines = 0;
  _label->font = textFont();
  _label->backgroundColor = UIColor::clearColor();
  _label->lineBreakMode = design.wrapping;
  if (isSender && design.whiteSenderText) _label->textColor = UIColor::whiteColor();
  bubbleView->addSubview(_label);
  detector = NSDataDetector::dataDetectorWithTypes(NSTextCheckingTypeLink);
}

std::string ChatViewTextCell::bodyText() {
  auto* body = displayMessage ? dynamic_cast<ECTextMessageBody*>(displayMessage->messageBody.get())
                              : nullptr;
  return body ? body->text : std::string();
}

CGSize ChatViewTextCell::measure(const std::string& text, const Design& design) {
  // A 375-point screen gives a limit of 225. Text taller than 1000 is measured as at most that
  // height.
  double limit = design.widthFromScreen ? screenWidth() * 3 / 5 : 180;
  return NSStringDrawing::sizeWithFont(text, textFont(), CGSizeMake(limit, 1000), design.wrapping);
}

double ChatViewTextCell::contentHeight(const std::string& text, const Design& design) {
  double h = measure(text, design).height;
  // A measured 45 gives the minimum row of 65 and 46 gives 66, so the height doesn't jump at the
  // threshold.
  return h > 45 ? h + 20 : 65;
}

double ChatViewTextCell::getHightOfCellViewWith(const ECMessageBody* body) {
  auto* text = dynamic_cast<const ECTextMessageBody*>(body);
  return contentHeight(text ? text->text : std::string(), kTextDesign);
}

NSAttributedString ChatViewTextCell::styledText(const std::string& text) const {
  NSTextAttributes base;
  base.font = textFont();
  NSParagraphStyle paragraph;
  paragraph.lineBreakMode = design_.wrapping;
  base.paragraphStyle = paragraph;
  NSMutableAttributedString styled(text, base);
  NSTextAttributes link;
  link.foregroundColor = UIColor::blueColor();
  link.underlineStyle = NSUnderlineStyleSingle;
  // The ranges come from urlMatches, so it must have been filled from this same text; ranges of
  // another text would colour the wrong characters.
  for (const NSTextCheckingResult& match : urlMatches) styled.addAttributes(link, match.range);
  return styled;
}

void ChatViewTextCell::layoutSubviews() {
  ChatViewCell::layoutSubviews();
  if (!displayMessage) return;
  std::string text = bodyText();
  // Has to come before styledText, which reads the matches. It also replaces those of the message
  // a reused cell showed before.
  urlMatches = detector->matchesInString(text, NSMakeRange(0, NSNotFound));
  _label->setAttributedText(styledText(text));

  CGSize size = measure(text, design_);
  // Short text still gets a label 40 high, so a one-line bubble keeps a minimum height.
  double height = std::max(size.height, 40.0);
  // Only the label's origin is scaled, by 1 on a 375-point screen; its size stays as measured.
  const double scale = design_.scaleLabel ? screenWidth() / 375 : 1;
  CGPoint origin = isSender ? design_.senderLabel : design_.receiverLabel;
  _label->setFrame(CGRectMake(origin.x * scale, origin.y * scale, size.width, height));
  CGRect portrait = portraitImg->frame();
  // A sent bubble is placed from its right side: with the portrait at 300 and text 100 wide, it
  // starts at 165.
  double x = isSender ? portrait.origin.x - size.width - 35
                      : portrait.origin.x + portrait.size.width + design_.receiverGap;
  CGRect bubble = bubbleView->frame();
  bubbleView->setFrame(CGRectMake(x, bubble.origin.y, size.width + design_.bubblePadding.width,
                                  height + design_.bubblePadding.height));
  updateMessageSendStatus(displayMessage->messageState);
}

void ChatViewTextCell::highlightLinksWithIndex(uint64_t /*index*/) {
  // Styles the label's current text with the stored matches again; the index plays no part.
  _label->setAttributedText(styledText(_label->text()));
}

bool ChatViewTextCell::isIndex(uint64_t index, NSRange range) {
  // The end is exclusive: location 5 with length 3 covers 5, 6 and 7. NSNotFound, meaning no
  // character was hit, is in no range.
  return index != NSNotFound && index >= range.location && index < NSMaxRange(range);
}

uint64_t ChatViewTextCell::characterIndexAtPoint(CGPoint point) const {
  NSMutableAttributedString copy = _label->attributedText()
                                       ? NSMutableAttributedString(*_label->attributedText())
                                       : NSMutableAttributedString(_label->text());
  const uint64_t length = copy.length();
  bool fontMissing = false;
  for (const auto& run : copy.runs()) fontMissing = fontMissing || !run.attributes.font;
  // One run without a font is enough for the label's font to be set over the whole copy, as the
  // layout below needs a font for its line breaks to match the label's.
  if (fontMissing) {
    NSTextAttributes font;
    font.font = _label->font;
    copy.addAttributes(font, NSMakeRange(0, length));
  }
  // The runs are copied first, because addAttributes changes the string while the loop goes over
  // them.
  std::vector<NSAttributedString::Run> runs = copy.runs();
  for (const auto& run : runs) {
    NSParagraphStyle paragraph;
    paragraph.lineBreakMode = _label->lineBreakMode;
    if (run.attributes.paragraphStyle) paragraph = *run.attributes.paragraphStyle;
    // Tail truncation would keep the frame from wrapping the text into the lines that are searched
    // below.
    if (paragraph.lineBreakMode == NSLineBreakByTruncatingTail) {
      paragraph.lineBreakMode = NSLineBreakByWordWrapping;
    }
    NSTextAttributes style;
    style.paragraphStyle = paragraph;
    copy.addAttributes(style, run.range);
  }

  CGRect bounds = _label->bounds();
  if (point.x < 0 || point.y < 0 || point.x > bounds.size.width || point.y > bounds.size.height) {
    return NSNotFound;
  }
  CTFrame frame(copy, bounds.size);
  size_t count = frame.lines().size();
  if (count == 0) return NSNotFound;
  if (_label->numberOfLines >= 1) count = std::min<size_t>(count, _label->numberOfLines);

  const double x = point.x;
  // Core Text counts y upwards from the bottom: in a label 40 high, a tap at y 10 becomes 30.
  const double y = bounds.size.height - point.y;
  for (size_t i = 0; i < count; ++i) {
    const CTLineInfo& line = frame.lines()[i];
    // Lines run from top to bottom, so a point above this line's top, and not caught by an earlier
    // line, lies in no later one either.
    if (y > line.origin.y + std::ceil(line.ascent)) return NSNotFound;
    if (y >= line.origin.y - std::floor(line.descent) && x >= line.origin.x &&
        x <= line.origin.x + line.width) {
      // The position is taken relative to the line's origin, and the result is held to the text's
      // length.
      return std::min(
          frame.stringIndexForPosition(i, CGPointMake(x - line.origin.x, y - line.origin.y)),
          length);
    }
  }
  return NSNotFound;
}

void ChatViewTextCell::bubbleViewTapGesture(UIGestureRecognizer& tap) {
  if (!displayMessage) return;
  auto message = displayMessage;
  // Sent for every tap on a message, whether or not it hits a link; a link is opened in addition.
  dispatchCustomEventWithName(design_.tapEvent, {{UIResponderCustom::kECMessageKey, message}});
  uint64_t index = characterIndexAtPoint(tap.locationInView(_label.get()));
  highlightLinksWithIndex(index);
  for (const NSTextCheckingResult& match : urlMatches) {
    if (!isIndex(index, match.range)) continue;
    // Links of other schemes are marked in the text but not opened. The search ends at the first
    // match holding the index either way.
    if (isWebAddress(match.URL)) UIApplication::sharedApplication()->openURL(match.URL);
    break;
  }
}

ChatViewCallTextCell::ChatViewCallTextCell(bool isSender, std::string reuseIdentifier)
    : ChatViewTextCell(isSender, std::move(reuseIdentifier), kCallDesign) {}

std::string ChatViewCallTextCell::bodyText() {
  auto* body = displayMessage ? dynamic_cast<ECCallMessageBody*>(displayMessage->messageBody.get())
                              : nullptr;
  return body ? body->callText : std::string();
}

double ChatViewCallTextCell::getHightOfCellViewWith(const ECMessageBody* body) {
  auto* call = dynamic_cast<const ECCallMessageBody*>(body);
  // Measured with kCallDesign, the design the constructor passes on, so that the row height fits
  // the wrapping and width limit used in layout.
  return contentHeight(call ? call->callText : std::string(), kCallDesign);
}
