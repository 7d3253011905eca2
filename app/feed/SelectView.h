#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIView.h"

class UIImage;
class UIImageView;
class UILabel;

// A tappable navigation title: a text with an arrow picture after it. State 1 shows `title` and
// `image`; state 0 shows `selectTitle` and `selectImage` where they are given. Main thread only;
// create with std::make_shared.
class SelectView : public UIView {
 public:
  SelectView(std::string title, std::optional<std::string> selectTitle,
             std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> selectImage);

  // 1 or 0 as above; other values are only kept.
  void setSelectType(int64_t selectType);
  int64_t selectType() const { return selectType_; }
  // The font size; 0 (at creation) selects the sizes scaled to the screen width.
  void setFont(double font) { font_ = font; }
  double font() const { return font_; }

  std::string title;
  std::optional<std::string> selectTitle;
  std::shared_ptr<UIImage> image;
  std::shared_ptr<UIImage> selectImage;
  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UIImageView> imageView;

 private:
  int64_t selectType_ = 0;
  double font_ = 0;
};
