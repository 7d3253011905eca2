#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIGeometry.h"

class UICollectionView;

inline constexpr const char* UICollectionElementKindSectionHeader =
    "UICollectionElementKindSectionHeader";
inline constexpr const char* UICollectionElementKindSectionFooter =
    "UICollectionElementKindSectionFooter";

enum UICollectionElementCategory {
  UICollectionElementCategoryCell = 0,
  UICollectionElementCategorySupplementaryView = 1,
};

// Where one cell or supplementary view of a collection view goes (content coordinates).
struct UICollectionViewLayoutAttributes {
  NSIndexPath indexPath;
  CGRect frame;
  UICollectionElementCategory representedElementCategory = UICollectionElementCategoryCell;
  std::string representedElementKind;  // for supplementary views
};

// Places a collection view's cells and supplementary views. The collection view calls
// prepareLayout on each load, then asks for the content size and the elements in a rectangle.
// Main thread only.
class UICollectionViewLayout {
 public:
  virtual ~UICollectionViewLayout() = default;

  UICollectionView* collectionView() const { return collectionView_; }
  virtual void prepareLayout() {}
  virtual CGSize collectionViewContentSize() const = 0;
  virtual std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
      CGRect rect) const = 0;
  virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const = 0;
  void invalidateLayout();

  // For UICollectionView.
  void setCollectionView(UICollectionView* view) { collectionView_ = view; }

 private:
  UICollectionView* collectionView_ = nullptr;
};
