#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/NSAttributedString.h"

namespace platform::uikit {
class TextLayout;
}

// One line of a laid-out frame: its origin (the left end of its baseline, y counted up from the
// frame's bottom edge), its typographic width, ascent and descent, in points.
struct CTLineInfo {
  CGPoint origin;
  CGFloat width = 0;
  CGFloat ascent = 0;
  CGFloat descent = 0;
};

// The platform's text-layout engine (frame setter, frame and lines) reduced to what its users ask
// of it: a styled text laid out from the top of a rectangle of `size`, wrapped at its width as
// the first paragraph style says, keeping the lines that fit its height; and the string index of
// a position on a line. Positions count in the text's UTF-16 units. Main thread only.
class CTFrame {
 public:
  CTFrame(const NSAttributedString& text, CGSize size);
  ~CTFrame();
  CTFrame(const CTFrame&) = delete;
  CTFrame& operator=(const CTFrame&) = delete;

  const std::vector<CTLineInfo>& lines() const { return lines_; }
  // The caret index nearest to `position` (relative to the line's origin) on line `line`: a
  // position in the right half of a character gives the index after it. Never past the end of
  // the text; the end of the text for a line that does not exist.
  uint64_t stringIndexForPosition(size_t line, CGPoint position) const;

 private:
  std::unique_ptr<platform::uikit::TextLayout> layout_;
  std::vector<CTLineInfo> lines_;
};
