/*
 * Builds, lays out and paints a table cell. The labels and the image view are created on first
 * request inside a content view, and each creation asks for a layout pass, because only
 * layoutSubviews gives them frames. That pass first takes the accessory's width off the content
 * view, then splits what remains among image, title and detail according to the style. The
 * selection fill, the built-in accessory marks and the separator are not views: drawRect paints
 * them with cairo from the cell's current flags and colours.
 */
#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

#include <cairo.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/internal/GraphicsContext.h"

namespace {

constexpr CGFloat kMargin = 15;
constexpr CGFloat kAccessoryWidth = 33;
const UIColor kSelectedFill(0.85, 0.85, 0.85, 1);
const UIColor kAccessoryColor(0.78, 0.78, 0.8, 1);

}  // namespace

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      separatorColor_(0.78, 0.78, 0.8, 1) {
  backgroundColor = UIColor::whiteColor();
  contentView_ = std::make_shared<UIView>(bounds());
  addSubview(contentView_);
}

std::shared_ptr<UILabel> UITableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->font = UIFont::systemFontOfSize(style_ == UITableViewCellStyleSubtitle ? 16 : 17);
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

// Null for the default style, so callers must check the result. The other styles get a label on
// the first call and the same one afterwards.
std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
  if (style_ == UITableViewCellStyleDefault) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<UILabel>();
    detailTextLabel_->font = UIFont::systemFontOfSize(style_ == UITableViewCellStyleSubtitle ? 12 : 17);
    detailTextLabel_->textColor = style_ == UITableViewCellStyleValue1
                                      ? UIColor(0.56, 0.56, 0.58, 1)
                                      : UIColor::blackColor();
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<UIImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void UITableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

void UITableViewCell::setHighlighted(bool highlighted, bool) { highlighted_ = highlighted; }

void UITableViewCell::setEditing(bool editing, bool) { editing_ = editing; }

// Width kept free at the right edge. A custom view wins over accessoryType and adds one margin: a
// view 20 wide takes 20 + 15 = 35, a built-in mark 33.
CGFloat UITableViewCell::accessoryWidth() const {
  if (accessoryView) return accessoryView->bounds().size.width + kMargin;
  return accessoryType == UITableViewCellAccessoryNone ? 0 : kAccessoryWidth;
}

void UITableViewCell::layoutSubviews() {
  CGRect b = bounds();
  if (backgroundView) {
    // Inserted at index 0 to stay behind the content view. The superview check keeps later passes
    // from inserting it again.
    if (backgroundView->superview().get() != this) insertSubview(backgroundView, 0);
    backgroundView->setFrame(b);
  }
  CGFloat accessory = accessoryWidth();
  contentView_->setFrame(CGRectMake(0, 0, std::max<CGFloat>(0, b.size.width - accessory),
                                    b.size.height));
  if (accessoryView) {
    if (accessoryView->superview().get() != this) addSubview(accessoryView);
    CGSize size = accessoryView->bounds().size;
    accessoryView->setFrame(CGRectMake(b.size.width - kMargin - size.width,
                                       (b.size.height - size.height) / 2, size.width, size.height));
  }

  CGRect content = contentView_->bounds();
  CGFloat x = kMargin;
  // An image view without an image takes no room, so the text then starts at the plain margin. The
  // image keeps its own size; one taller than the cell gets a negative y and sticks out equally
  // above and below.
  if (imageView_ && imageView_->image) {
    CGSize size = imageView_->image->size();
    imageView_->setFrame(CGRectMake(kMargin, (content.size.height - size.height) / 2, size.width,
                                    size.height));
    x = kMargin + size.width + kMargin;
  }
  // With a 320 wide cell, a built-in accessory and an image 29 wide, content is 287, x is 59 and
  // width is 287 - 59 - 15 = 213.
  CGFloat width = std::max<CGFloat>(0, content.size.width - x - kMargin);
  if (textLabel_ && style_ == UITableViewCellStyleSubtitle && detailTextLabel_) {
    CGSize top = textLabel_->sizeThatFits(CGSizeZero);
    CGSize bottom = detailTextLabel_->sizeThatFits(CGSizeZero);
    // Centres the two labels as one block: heights 20 and 15 in a 44 high cell put the title at
    // 4.5 and the detail at 24.5.
    CGFloat y = (content.size.height - top.height - bottom.height) / 2;
    textLabel_->setFrame(CGRectMake(x, y, width, top.height));
    detailTextLabel_->setFrame(CGRectMake(x, y + top.height, width, bottom.height));
  } else if (textLabel_ && style_ == UITableViewCellStyleValue1 && detailTextLabel_) {
    CGSize detail = detailTextLabel_->sizeThatFits(CGSizeZero);
    // The detail gets at most half the width, so a long value cannot squeeze out the title. From a
    // width of 213, a 150 wide detail is cut to 106.5 and the title gets 213 - 106.5 - 6 = 100.5,
    // leaving a gap of 6.
    detail.width = std::min(detail.width, width / 2);
    detailTextLabel_->setFrame(CGRectMake(content.size.width - kMargin - detail.width, 0,
                                          detail.width, content.size.height));
    textLabel_->setFrame(CGRectMake(x, 0, std::max<CGFloat>(0, width - detail.width - 6),
                                    content.size.height));
  } else if (textLabel_) {
    textLabel_->setFrame(CGRectMake(x, 0, width, content.size.height));
  }
}

void UITableViewCell::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  // Selection and highlight share one grey fill; a selectedBackgroundView or the none style
  // suppresses it.
  if ((selected_ || highlighted_) && selectionStyle != UITableViewCellSelectionStyleNone &&
      !selectedBackgroundView) {
    cairo_set_source_rgb(cr, kSelectedFill.red(), kSelectedFill.green(), kSelectedFill.blue());
    cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
    cairo_fill(cr);
  }
  if (accessoryType == UITableViewCellAccessoryDisclosureIndicator && !accessoryView) {
    CGFloat x = b.size.width - kMargin - 4, y = b.size.height / 2;
    cairo_set_source_rgb(cr, kAccessoryColor.red(), kAccessoryColor.green(), kAccessoryColor.blue());
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, x - 5, y - 6);
    cairo_line_to(cr, x, y);
    cairo_line_to(cr, x - 5, y + 6);
    cairo_stroke(cr);
  }
  if (accessoryType == UITableViewCellAccessoryCheckmark && !accessoryView) {
    // The mark is 12 wide, so its right end meets the margin: in a 320 wide cell it runs from 293
    // to 305.
    CGFloat x = b.size.width - kMargin - 12, y = b.size.height / 2;
    cairo_set_source_rgb(cr, 0, 122 / 255.0, 1);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 4, y + 4);
    cairo_line_to(cr, x + 12, y - 5);
    cairo_stroke(cr);
  }
  if (separatorShown_) {
    cairo_set_source_rgba(cr, separatorColor_.red(), separatorColor_.green(),
                          separatorColor_.blue(), separatorColor_.alpha());
    CGFloat left = separatorInset.left;
    // A half-point line along the bottom edge, inside the cell's bounds. Insets wider than the
    // cell give a width of zero, not a negative one.
    cairo_rectangle(cr, left, b.size.height - 0.5,
                    std::max<CGFloat>(0, b.size.width - left - separatorInset.right), 0.5);
    cairo_fill(cr);
  }
}
