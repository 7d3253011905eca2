#pragma once

#include <memory>

#include "platform/uikit/UICollectionViewCell.h"

class UIImageView;
class UILabel;
struct UICollectionViewLayoutAttributes;

// The tile of one interest tag: its icon, its name under it and a selection mark in the icon's
// bottom-right corner. Main thread.
class SearchCollectionViewCell : public UICollectionViewCell {
 public:
  explicit SearchCollectionViewCell(CGRect frame);

  // Lays the tile out from the item's size (s = screen width / 375): the icon at (17.5s, 8s),
  // the item's size less 35s each way; the label under it, as wide, 20s high; the 20s mark at
  // (icon width - 25s, icon height - 25s) inside the icon.
  // UICollectionReusableView
  void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) override;

  std::shared_ptr<UIImageView> image;
  std::shared_ptr<UILabel> label;
  std::shared_ptr<UIImageView> selectedImageView;
  // The tile's own selection flag, kept by the screen that uses it, apart from the collection
  // view's selection (it hides the cell's isSelected()).
  bool isSelected = false;
};
