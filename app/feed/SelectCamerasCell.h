#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;

// A row of the album list: the album's poster and its name with the number of pictures. Sizes
// scale with the screen width / 375. Main thread only.
class SelectCamerasCell : public UITableViewCell {
 public:
  SelectCamerasCell(UITableViewCellStyle style, std::string reuseIdentifier);

  std::shared_ptr<UIImageView> cameraImageView;
  std::shared_ptr<UILabel> cameraLabel;
};
