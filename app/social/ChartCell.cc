/*
 * Turns a message dictionary into a chat bubble row: the message's fields are read, the text is
 * measured into a bubble frame and row height, and a reusable cell applies that frame to its
 * views. The side, own for messageType 1 and the other for the rest, decides position, picture,
 * text colour and highlight. Presses travel from the bubble's recognisers through a weak delegate
 * to the cell, which passes taps to its own delegate and answers long presses with a copy item in
 * the shared menu. A frame needs its message before a cell takes it, since the cell does no
 * measuring.
 */
#include "app/social/ChartCell.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/feed/FeedValues.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kBubbleTop = 5;
constexpr double kRightMargin = 40;  // own bubble: x = W − 40 − text width, right edge W − 15
constexpr double kLeftGap = 10;

}  // namespace

void ChartMessage::setDict(const nlohmann::json& dict) {
  dict_ = dict;
  // value() throws on JSON that is not an object, so other input stops here: dict_ holds it while
  // the three fields keep what they had. A missing key reaches the converters as null.
  if (!dict.is_object()) return;
  icon = feed::textOf(dict.value("icon", nlohmann::json()));
  content = feed::textOf(dict.value("content", nlohmann::json()));
  messageType = static_cast<int32_t>(feed::integerOf(dict.value("type", nlohmann::json())));
}

void ChartCellFrame::setChartMessage(std::shared_ptr<ChartMessage> message) {
  chartMessage_ = std::move(message);
  const std::string text = chartMessage_ ? chartMessage_->content : std::string();
  NSTextAttributes attributes;
  attributes.font = UIFont::fontWithName(kFontName, kFontSize);
  CGSize size = NSStringDrawing::boundingRectWithSize(
                          text, CGSizeMake(kTextWidth, FLT_MAX),
                          NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin |
                              NSStringDrawing::NSStringDrawingUsesFontLeading |
                              NSStringDrawing::NSStringDrawingTruncatesLastVisibleLine,
                          attributes)
                          .size;
  // A run the layout cannot break (a long tab run, say) measures wider than the column.
  size.width = std::min<double>(size.width, kTextWidth);
  const double width = UIScreen::mainScreen()->bounds().size.width;
  const bool own = chartMessage_ && chartMessage_->messageType == 1;
  // With W = 375 and text 120 wide, an own bubble starts at 375 − 40 − 120 = 215 and ends at 215 +
  // 145 = 360. With iconRect at zero the other side starts at 0 + 10.
  const double x = own ? width - kRightMargin - size.width : CGRectGetMaxX(iconRect) + kLeftGap;
  chartViewRect =
      CGRectMake(x, kBubbleTop, size.width + 2 * ChartContentView::kTextInset, size.height + 20);
  cellHeight = std::max(CGRectGetMaxY(iconRect), CGRectGetMaxY(chartViewRect));
}

ChartContentView::ChartContentView() {
  backImageView = std::make_shared<UIImageView>();
  backImageView->userInteractionEnabled = true;
  addSubview(backImageView);
  contentLabel = std::make_shared<UILabel>();
  contentLabel->numberOfLines = 0;
  contentLabel->textAlignment = NSTextAlignmentLeft;
  contentLabel->font = UIFont::fontWithName(ChartCellFrame::kFontName, ChartCellFrame::kFontSize);
  addSubview(contentLabel);
  // A long press goes on through further states while the finger stays down; acting on Began alone
  // reports it once.
  auto press = [this](UIGestureRecognizer& recognizer) {
    if (recognizer.state() != UIGestureRecognizerStateBegan) return;
    // The delegate is weak because the cell owns this bubble. The text is read at press time, so a
    // reused bubble reports what it shows now.
    if (auto target = delegate.lock())
      target->chartContentViewLongPress(*this, contentLabel->text());
  };
  addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>(press));
  addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([this] {
    if (auto target = delegate.lock())
      target->chartContentViewTapPress(*this, contentLabel->text());
  }));
}

void ChartContentView::setFrame(CGRect frame) {
  UIView::setFrame(frame);
  // The base call must come first, as bounds() takes its size from the new frame.
  backImageView->setFrame(bounds());
  // Takes back the 25 points that setChartMessage added, leaving the label the measured width. A
  // zero frame would give −25, which is held at 0.
  contentLabel->setFrame(CGRectMake(kTextInset, 0, std::max(0.0, frame.size.width - 2 * kTextInset),
                                    frame.size.height));
}

void ChartContentView::setBackGroundImageViewImage(const std::string& imageName) {
  std::shared_ptr<UIImage> picture = UIImage::imageNamed(imageName);
  const CGSize size = picture->size();
  // The casts drop fractions: a picture 41 by 30 gets a left cap of 20 and a top cap of 21, so its
  // corners keep their shape while the middle stretches.
  backImageView->image = picture->stretchableImageWithLeftCapWidth(
      static_cast<int64_t>(size.width * 0.5), static_cast<int64_t>(size.height * 0.7));
  backImageView->setNeedsDisplay();
  contentLabel->textColor =
      imageName == ChartCell::kOwnImage ? UIColor::whiteColor() : UIColor::blackColor();
  contentLabel->setNeedsDisplay();
}

ChartCell::ChartCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  backgroundColor = UIColor::clearColor();
  icon = std::make_shared<UIImageView>();
  contentView()->addSubview(icon);
  chartView = std::make_shared<ChartContentView>();
  contentView()->addSubview(chartView);
}

void ChartCell::setCellFrame(std::shared_ptr<ChartCellFrame> cellFrame) {
  cellFrame_ = std::move(cellFrame);
  if (!cellFrame_) return;
  // The bubble's delegate is this cell once it is shared (cells are made by their table).
  chartView->delegate = sharedAs<ChartCell>();
  const std::shared_ptr<ChartMessage>& message = cellFrame_->chartMessage();
  icon->setFrame(cellFrame_->iconRect);
  icon->image = message && !message->icon.empty() ? UIImage::imageNamed(message->icon) : nullptr;
  // menuShow reads the side from this message, so it has to change together with the frame when
  // the cell is reused.
  chartView->chartMessage = message;
  chartView->setFrame(cellFrame_->chartViewRect);
  const bool own = message && message->messageType == 1;
  chartView->setBackGroundImageViewImage(own ? kOwnImage : kOtherImage);
  chartView->contentLabel->setText(message ? message->content : std::string());
}

void ChartCell::chartContentViewLongPress(ChartContentView& pressed, const std::string& content) {
  becomeFirstResponder();
  currentChartView = pressed.sharedAs<ChartContentView>();
  // A copy is kept because the menu item runs later, when the bubble may already show another
  // message.
  contentStr = content;
  menuShow();
  auto& menu = UIMenuController::sharedMenuController();
  // The shared menu can outlive this cell, so its item holds the cell weakly and does nothing once
  // the cell is gone.
  std::weak_ptr<ChartCell> weak = sharedAs<ChartCell>();
  menu.menuItems.clear();
  menu.menuItems.push_back(std::make_shared<UIMenuItem>(kCopyTitle, [weak] {
    if (auto self = weak.lock()) self->copyContent();
  }));
  // The bubble's frame is in its superview's coordinates, hence contentView() as the reference
  // view.
  menu.setTargetRect(pressed.frame(), contentView());
  menu.setMenuVisible(true, true);
}

void ChartCell::chartContentViewTapPress(ChartContentView& /*pressed*/,
                                         const std::string& content) {
  if (auto target = delegate.lock()) target->chartCellTapContent(*this, content);
}

void ChartCell::copyContent() {
  UIPasteboard::generalPasteboard()->string = contentStr;
  menuHide();
}

void ChartCell::menuShow() {
  if (!currentChartView) return;
  // The side comes from the pressed bubble's message, which is why the long press sets
  // currentChartView before calling here.
  const bool own =
      currentChartView->chartMessage && currentChartView->chartMessage->messageType == 1;
  std::shared_ptr<UIImage> focused =
      UIImage::imageNamed(own ? "chatto_bg_focused.png" : "chatfrom_bg_focused.png");
  // Without the focused artwork the bubble keeps its plain picture.
  if (focused->size().width <= 0) return;
  currentChartView->backImageView->highlightedImage = focused;
  currentChartView->backImageView->highlighted = true;
}

void ChartCell::menuHide() {
  // The highlight goes off before the pointer is dropped, as the pointer is the way back to the
  // pressed bubble. The rest undoes the long press: its menu item and the first responder status.
  if (currentChartView) currentChartView->backImageView->highlighted = false;
  currentChartView.reset();
  UIMenuController::sharedMenuController().menuItems.clear();
  resignFirstResponder();
}
