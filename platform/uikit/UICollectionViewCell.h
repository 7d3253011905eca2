#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

struct UICollectionViewLayoutAttributes;

// A view a collection view hands out and takes back by reuse identifier: its cells and its
// section headers and footers. Subclasses need a constructor taking the frame. Main thread only.
class UICollectionReusableView : public UIView {
 public:
  using UIView::UIView;

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called when the collection view hands the view out again.
  virtual void prepareForReuse() {}
  // Called by the collection view each time it places the view, after setting its frame.
  virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes& /*attributes*/) {}

  // For UICollectionView.
  void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }

 private:
  std::string reuseIdentifier_;
};

// One item of a collection view; subclasses add their views to `contentView`.
class UICollectionViewCell : public UICollectionReusableView {
 public:
  UICollectionViewCell();
  explicit UICollectionViewCell(CGRect frame);

  std::shared_ptr<UIView> contentView() const { return contentView_; }
  std::shared_ptr<UIView> backgroundView;
  std::shared_ptr<UIView> selectedBackgroundView;
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

  // UIView
  void layoutSubviews() override;

 private:
  std::shared_ptr<UIView> contentView_;
  bool selected_ = false;
  bool highlighted_ = false;
};
