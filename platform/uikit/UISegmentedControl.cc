/*
 * A row of equally wide segments kept in one vector, with the selection as an index into it.
 * Inserting and removing shift that index so that it stays on the same segment, and the accessors
 * check theirs against the current count. A tap is turned into an index by dividing by the segment
 * width, and it alone sends value-changed here. Cells are not stored: drawRect works them out from
 * the bounds on each pass, so it and tapped must divide the width in the same way.
 */
#include "platform/uikit/UISegmentedControl.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"
#include "platform/uikit/internal/TextLayout.h"

namespace {

using platform::uikit::TextBox;
using platform::uikit::TextLayout;

const UIColor kTint(0, 122 / 255.0, 1, 1);
constexpr CGFloat kFontSize = 13;
constexpr CGFloat kHeight = 29;
constexpr CGFloat kSegmentPadding = 20;

}  // namespace

UISegmentedControl::UISegmentedControl() : UIControl(CGRectZero) {}

UISegmentedControl::UISegmentedControl(std::vector<std::string> titles) : UISegmentedControl() {
  for (std::string& title : titles) segments_.push_back(Segment{std::move(title), nullptr, true});
  // The control starts at its fitting size; segments inserted later do not change the frame.
  CGSize size = sizeThatFits(CGSizeZero);
  setFrame(CGRectMake(0, 0, size.width, size.height));
}

void UISegmentedControl::insert(Segment segment, int64_t index) {
  // An index out of range is not refused but moved to the nearer end: -5 inserts first, one past
  // the count appends.
  index = std::clamp<int64_t>(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + std::ptrdiff_t(index), std::move(segment));
  // With segment 1 selected, an insertion at 0 or 1 pushes it to 2, while one at 2 leaves it at 1.
  // The comparison with no selection is needed to keep that state apart from an index.
  if (selected_ != UISegmentedControlNoSegment && index <= selected_) ++selected_;
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, int64_t index, bool) {
  insert(Segment{title, nullptr, true}, index);
}

void UISegmentedControl::insertSegmentWithImage(std::shared_ptr<UIImage> image, int64_t index,
                                                bool) {
  insert(Segment{"", std::move(image), true}, index);
}

void UISegmentedControl::removeSegmentAtIndex(int64_t index, bool) {
  if (index < 0 || index >= numberOfSegments()) return;
  segments_.erase(segments_.begin() + std::ptrdiff_t(index));
  // Removing the selected segment leaves none selected and sends nothing. With 2 selected,
  // removing 0 makes it 1.
  if (selected_ == index) selected_ = UISegmentedControlNoSegment;
  else if (selected_ > index) --selected_;
}

void UISegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = UISegmentedControlNoSegment;
}

void UISegmentedControl::setTitle(const std::string& title, int64_t segment) {
  if (segment < 0 || segment >= numberOfSegments()) return;
  segments_[size_t(segment)].title = title;
  // A segment shows a title or an image, never both. drawRect prefers the image, so a leftover one
  // would hide the new title.
  segments_[size_t(segment)].image.reset();
}

std::string UISegmentedControl::titleForSegmentAtIndex(int64_t segment) const {
  if (segment < 0 || segment >= numberOfSegments()) return "";
  return segments_[size_t(segment)].title;
}

void UISegmentedControl::setImage(std::shared_ptr<UIImage> image, int64_t segment) {
  if (segment < 0 || segment >= numberOfSegments()) return;
  segments_[size_t(segment)].image = std::move(image);
  segments_[size_t(segment)].title.clear();
}

std::shared_ptr<UIImage> UISegmentedControl::imageForSegmentAtIndex(int64_t segment) const {
  if (segment < 0 || segment >= numberOfSegments()) return nullptr;
  return segments_[size_t(segment)].image;
}

void UISegmentedControl::setEnabled(bool enabled, int64_t segment) {
  if (segment < 0 || segment >= numberOfSegments()) return;
  segments_[size_t(segment)].enabled = enabled;
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(int64_t segment) const {
  return segment >= 0 && segment < numberOfSegments() && segments_[size_t(segment)].enabled;
}

void UISegmentedControl::setSelectedSegmentIndex(int64_t index) {
  // An index out of range leaves the selection as it was; it does not clear it.
  if (index != UISegmentedControlNoSegment && (index < 0 || index >= numberOfSegments())) return;
  selected_ = index;
}

void UISegmentedControl::setTitleTextAttributes(const NSTextAttributes& attributes,
                                                unsigned state) {
  // Any state containing the selected bit sets the selected attributes; every other state, such as
  // highlighted or disabled, sets the normal ones.
  if (state & UIControlStateSelected) {
    selectedAttributes_ = attributes;
  } else {
    normalAttributes_ = attributes;
  }
}

void UISegmentedControl::tapped(CGPoint location) {
  // Guards the division below, and the clamp, whose upper limit would be -1 without segments.
  if (segments_.empty() || bounds().size.width <= 0) return;
  // In a control 300 wide with three segments, x = 250 gives 2.5 and so segment 2; x = 300 gives
  // 3, which the clamp brings back to 2.
  int64_t index = int64_t(location.x / (bounds().size.width / CGFloat(segments_.size())));
  index = std::clamp<int64_t>(index, 0, numberOfSegments() - 1);
  if (!segments_[size_t(index)].enabled) return;
  // Must be compared before `selected_` is overwritten. Tapping the segment already selected sends
  // nothing unless the control is momentary.
  bool changed = index != selected_;
  selected_ = momentary ? UISegmentedControlNoSegment : index;
  if (changed || momentary) sendActionsForControlEvents(UIControlEventValueChanged);
}

CGSize UISegmentedControl::sizeThatFits(CGSize) const {
  CGFloat widest = 0;
  NSTextAttributes attributes;
  attributes.font = UIFont::systemFontOfSize(kFontSize);
  for (const Segment& s : segments_) {
    TextBox box;
    box.numberOfLines = 1;
    CGFloat width = s.image ? s.image->size().width
                            : TextLayout(NSAttributedString(s.title), attributes, box).size().width;
    widest = std::max(widest, width);
  }
  // Each segment gets the widest one's room, since all are equally wide: three segments with a
  // widest of 40 need (40 + 20) * 3 = 180.
  return CGSizeMake(std::ceil((widest + kSegmentPadding) * CGFloat(segments_.size())), kHeight);
}

void UISegmentedControl::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context || segments_.empty()) return;
  cairo_t* cr = context->cairo();
  // Half a point in from each side, so that the outline, one point thick and centred on its path,
  // stays within the bounds.
  CGRect b = CGRectInset(bounds(), 0.5, 0.5);
  UIColor tint = tintColor.value_or(kTint);
  CGFloat width = b.size.width / CGFloat(segments_.size());
  for (size_t i = 0; i < segments_.size(); ++i) {
    CGRect cell = CGRectMake(b.origin.x + width * CGFloat(i), b.origin.y, width, b.size.height);
    bool selected = int64_t(i) == selected_;
    if (selected) {
      cairo_set_source_rgba(cr, tint.red(), tint.green(), tint.blue(), tint.alpha());
      cairo_rectangle(cr, cell.origin.x, cell.origin.y, cell.size.width, cell.size.height);
      cairo_fill(cr);
    }
    const Segment& s = segments_[i];
    if (s.image) {
      CGSize size = s.image->size();
      platform::uikit::drawImage(cr, *s.image,
                                 CGRectMake(CGRectGetMidX(cell) - size.width / 2,
                                            CGRectGetMidY(cell) - size.height / 2, size.width,
                                            size.height),
                                 context->state().alpha);
      // Images are drawn at their own size, centred in the cell, and skip the text drawing below.
      continue;
    }
    NSTextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(kFontSize);
    attributes.foregroundColor = selected ? UIColor::whiteColor() : tint;
    attributes.merge(selected ? selectedAttributes_ : normalAttributes_);
    TextBox box;
    box.width = cell.size.width;
    box.numberOfLines = 1;
    box.alignment = NSTextAlignmentCenter;
    TextLayout layout(NSAttributedString(s.title), attributes, box);
    layout.draw(cr, CGPointMake(cell.origin.x, CGRectGetMidY(cell) - layout.size().height / 2));
  }
  // The frame and dividers come after the cells, so that the selected cell's fill does not cover
  // them. Dividers start at 1 because the rectangle already draws the outer edges.
  cairo_set_source_rgba(cr, tint.red(), tint.green(), tint.blue(), tint.alpha());
  cairo_set_line_width(cr, 1);
  cairo_new_path(cr);
  cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
  for (size_t i = 1; i < segments_.size(); ++i) {
    cairo_move_to(cr, b.origin.x + width * CGFloat(i), b.origin.y);
    cairo_line_to(cr, b.origin.x + width * CGFloat(i), CGRectGetMaxY(b));
  }
  cairo_stroke(cr);
}
