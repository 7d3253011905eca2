/*
 * Lays out two kinds of member row in code, without data: the constructors create the subviews at
 * fixed frames, and whoever shows a row fills the public fields later. Both build their parts
 * through the helpers here, which add the new view to the content view and return it for the
 * field. Creation order matters where a frame is computed from a view made earlier.
 */
#include "app/ChatRoom/GroupMembersCell.h"

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kHeadSide = 45;

std::shared_ptr<UIImageView> memberHead(UIView& content) {
  auto head = std::make_shared<UIImageView>(CGRectMake(20, 10, kHeadSide, kHeadSide));
  head->contentMode = UIViewContentModeScaleAspectFit;
  content.addSubview(head);
  return head;
}

// Flexible width lets the label grow with the content view when the row becomes wider than it was
// at construction.
std::shared_ptr<UILabel> whiteLabel(UIView& content, CGRect frame) {
  auto label = std::make_shared<UILabel>(frame);
  label->backgroundColor = UIColor::whiteColor();
  label->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  content.addSubview(label);
  return label;
}

// The flexible left margin keeps the button's distance to the right edge when the row widens. The
// caps of 5 and 9 keep the image's border undistorted while its middle stretches.
std::shared_ptr<UIButton> memberButton(UIView& content, CGRect frame, const char* title) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setTitle(title, UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(13);
  button->setTitleColor(UIColor(0.04, 0.75, 0.4, 1), UIControlStateNormal);
  button->setBackgroundImage(
      UIImage::imageNamed("button_white")->stretchableImageWithLeftCapWidth(5, 9),
      UIControlStateNormal);
  button->autoresizingMask = UIViewAutoresizingFlexibleLeftMargin;
  content.addSubview(button);
  return button;
}

}  // namespace

GroupMembersCell::GroupMembersCell(UITableViewCellStyle style, const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier) {
  backgroundColor = UIColor::whiteColor();
  UIView& content = *contentView();
  headImage = memberHead(content);
  role = whiteLabel(content, CGRectMake(70, kHeadSide / 2, 30, 25));
  role->font = UIFont::systemFontOfSize(13);
  role->textColor = UIColor::grayColor();
  // Starts 10 after the role label: 70 + 30 + 10 = 110.
  nameLabel = whiteLabel(content, CGRectMake(CGRectGetMaxX(role->frame()) + 10, kHeadSide / 2,
                                             200, 25));
  nameLabel->font = UIFont::systemFontOfSize(13);
}

DetailsListViewCell::DetailsListViewCell(UITableViewCellStyle style,
                                         const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier) {
  backgroundColor = UIColor::whiteColor();
  UIView& content = *contentView();
  headImage = memberHead(content);
  const CGFloat width = frame().size.width;
  // 135 is the 70 on the left plus 65 for the buttons: at a width of 320 the label spans 70 to
  // 255, where the buttons begin.
  nameLabel = whiteLabel(content, CGRectMake(70, 10, width - 135, 25));
  numberLabel = std::make_shared<UILabel>(
      CGRectMake(70, CGRectGetMaxY(nameLabel->frame()), width - 135, 15));
  numberLabel->font = UIFont::systemFontOfSize(13);
  numberLabel->textColor = UIColor::grayColor();
  content.addSubview(numberLabel);
  const CGFloat right = content.frame().size.width - 65;
  forbidBtn = memberButton(content, CGRectMake(right, 5, 60, 25), "禁言");
  removeBtn = memberButton(content, CGRectMake(right, 35, 60, 25), "踢出");
}
