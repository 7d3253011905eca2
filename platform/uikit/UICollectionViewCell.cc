/*
 * Builds a cell around a content view that fills its bounds, and on each layout pass puts at most
 * one background behind it: the selected one if the cell is selected and has one, else the plain
 * one.
 */
#include "platform/uikit/UICollectionViewCell.h"

UICollectionViewCell::UICollectionViewCell() : UICollectionViewCell(CGRectZero) {}

UICollectionViewCell::UICollectionViewCell(CGRect frame) : UICollectionReusableView(frame) {
  contentView_ = std::make_shared<UIView>(bounds());
  addSubview(contentView_);
}

void UICollectionViewCell::layoutSubviews() {
  CGRect b = bounds();
  std::shared_ptr<UIView> background =
      selected_ && selectedBackgroundView ? selectedBackgroundView : backgroundView;
  for (const auto& candidate : {backgroundView, selectedBackgroundView}) {
    // The comparison with `background` keeps a view that serves as both backgrounds from being
    // taken out.
    if (candidate && candidate != background && candidate->superview().get() == this) {
      candidate->removeFromSuperview();
    }
  }
  if (background) {
    if (background->superview().get() != this) insertSubview(background, 0);
    background->setFrame(b);
  }
  contentView_->setFrame(b);
}
