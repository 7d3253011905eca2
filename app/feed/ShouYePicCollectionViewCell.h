#pragma once

#include <memory>

#include "platform/uikit/UICollectionViewCell.h"

class UIImageView;

// The square picture cell of every three-column photo grid: one image view of a third of the
// screen width less the gaps, on a light grey ground until the grid loads the picture into it.
// Main thread.
class ShouYePicCollectionViewCell : public UICollectionViewCell {
 public:
  explicit ShouYePicCollectionViewCell(CGRect frame);

  std::shared_ptr<UIImageView> image;
};
