#pragma once

#include <vector>

#include "platform/uikit/UICollectionViewLayout.h"

enum UICollectionViewScrollDirection {
  UICollectionViewScrollDirectionVertical = 0,
  UICollectionViewScrollDirectionHorizontal = 1,
};

// Lays items in lines: vertically scrolling, left to right in rows that wrap at the width (each
// full row spreads its items over the width, the last row keeps the minimum spacing; a row of
// one item is centred); horizontally scrolling, top to bottom in columns. Each section has its
// header, its inset and its footer. Sizes and spacings come from the collection view's delegate
// when it gives them (UICollectionViewDelegateFlowLayout), else from the properties.
// Main thread only.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
 public:
  CGSize itemSize = CGSizeMake(50, 50);
  CGFloat minimumLineSpacing = 10;
  CGFloat minimumInteritemSpacing = 10;
  UIEdgeInsets sectionInset;
  CGSize headerReferenceSize;
  CGSize footerReferenceSize;
  UICollectionViewScrollDirection scrollDirection = UICollectionViewScrollDirectionVertical;

  // UICollectionViewLayout
  void prepareLayout() override;
  CGSize collectionViewContentSize() const override { return contentSize_; }
  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
      CGRect rect) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const override;

 private:
  std::vector<std::vector<UICollectionViewLayoutAttributes>> items_;
  std::vector<UICollectionViewLayoutAttributes> supplementaries_;
  CGSize contentSize_;
};
