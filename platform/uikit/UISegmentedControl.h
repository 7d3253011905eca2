#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIControl.h"

class UIImage;

inline constexpr int64_t UISegmentedControlNoSegment = -1;

// Segments of equal width, each a title or an image; one is selected (or none). A tap selects
// the segment under it and sends value-changed (a momentary control selects nothing lasting).
// Setting the selection from the program sends nothing. Main thread only.
class UISegmentedControl : public UIControl {
 public:
  UISegmentedControl();
  explicit UISegmentedControl(std::vector<std::string> titles);

  int64_t numberOfSegments() const { return int64_t(segments_.size()); }
  void insertSegmentWithTitle(const std::string& title, int64_t index, bool animated);
  void insertSegmentWithImage(std::shared_ptr<UIImage> image, int64_t index, bool animated);
  void removeSegmentAtIndex(int64_t index, bool animated);
  void removeAllSegments();
  void setTitle(const std::string& title, int64_t segment);
  std::string titleForSegmentAtIndex(int64_t segment) const;
  void setImage(std::shared_ptr<UIImage> image, int64_t segment);
  std::shared_ptr<UIImage> imageForSegmentAtIndex(int64_t segment) const;
  // A segment's, beside the whole control's.
  using UIControl::setEnabled;
  void setEnabled(bool enabled, int64_t segment);
  bool isEnabledForSegmentAtIndex(int64_t segment) const;

  int64_t selectedSegmentIndex() const { return selected_; }
  // UISegmentedControlNoSegment, or an index in range.
  void setSelectedSegmentIndex(int64_t index);
  bool momentary = false;
  void setTitleTextAttributes(const NSTextAttributes& attributes, unsigned state);

  // UIControl
  void tapped(CGPoint location) override;
  // UIView
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  struct Segment {
    std::string title;
    std::shared_ptr<UIImage> image;
    bool enabled = true;
  };
  void insert(Segment segment, int64_t index);

  std::vector<Segment> segments_;
  int64_t selected_ = UISegmentedControlNoSegment;
  NSTextAttributes normalAttributes_;
  NSTextAttributes selectedAttributes_;
};
