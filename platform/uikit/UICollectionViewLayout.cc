/*
 * Forwards a layout's invalidation to its collection view, if one is set.
 */
#include "platform/uikit/UICollectionViewLayout.h"

#include "platform/uikit/UICollectionView.h"

void UICollectionViewLayout::invalidateLayout() {
  if (collectionView_) collectionView_->setNeedsLayout();
}
