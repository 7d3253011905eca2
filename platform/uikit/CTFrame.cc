/*
 * Lays the whole text out once, then copies out the lines that fit the height, while the layout
 * stays alive to answer caret queries.
 */
#include "platform/uikit/CTFrame.h"

#include "platform/uikit/internal/TextLayout.h"

using platform::uikit::TextBox;
using platform::uikit::TextLayout;

namespace {

// A line whose bottom passes the frame's bottom by less than this still counts as fitting.
constexpr CGFloat kFitTolerance = 0.5;

// Only the first run's paragraph style counts; without one the box keeps its default break mode.
TextBox boxFor(const NSAttributedString& text, CGSize size) {
  TextBox box;
  box.width = size.width;
  if (!text.runs().empty() && text.runs().front().attributes.paragraphStyle) {
    box.lineBreakMode = text.runs().front().attributes.paragraphStyle->lineBreakMode;
  }
  return box;
}

}  // namespace

CTFrame::CTFrame(const NSAttributedString& text, CGSize size)
    : layout_(std::make_unique<TextLayout>(text, NSTextAttributes{}, boxFor(text, size))) {
  for (const TextLayout::Line& line : layout_->lines()) {
    // Stopping at the first misfit keeps line numbers equal to the layout's.
    if (line.baseline + line.descent > size.height + kFitTolerance) break;
    // Flips the axis: a baseline 14 below the top of a 200 high frame gets y 186.
    lines_.push_back(CTLineInfo{CGPointMake(line.x, size.height - line.baseline), line.width,
                                line.ascent, line.descent});
  }
}

CTFrame::~CTFrame() = default;

uint64_t CTFrame::stringIndexForPosition(size_t line, CGPoint position) const {
  return layout_->caretIndex(line, position.x);
}
