#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class ECVoIPAccount;
class UIEvent;
class UIImageView;
class UILabel;
class UITouch;

// Hears the taps on a conference tile that shows a participant.
class VideoViewDelegate {
 public:
  virtual ~VideoViewDelegate() = default;
  // Whether the delegate answers onChooseIndex; a tile calls only one that does.
  virtual bool respondsToOnChooseIndex() const { return false; }
  virtual void onChooseIndex(int64_t /*index*/,
                             const std::shared_ptr<ECVoIPAccount>& /*voipAccount*/) {}
};

// A conference tile: the surface the engine draws a participant's video into (`bgView`, a 3:4
// portrait surface as wide as the tile, cut at its bottom edge), a short name on a dark bar along
// the bottom, a centred status line, a corner icon and a hidden selection overlay. A tap on a tile
// bound to a participant (`strVoip`) asks the delegate for the participant's actions. Main thread
// only.
class VideoView : public UIView {
 public:
  explicit VideoView(CGRect frame);

  // UIResponder
  void touchesBegan(const std::vector<std::shared_ptr<UITouch>>& touches, UIEvent* event) override;

  std::weak_ptr<VideoViewDelegate> myDelegate;
  std::shared_ptr<ECVoIPAccount> strVoip;
  std::string imagePath;
  std::shared_ptr<UIImageView> icon;
  std::shared_ptr<UIImageView> ivChoose;
  std::shared_ptr<UIView> footView;
  std::shared_ptr<UILabel> voipLabel;
  std::shared_ptr<UILabel> videoLabel;
  std::shared_ptr<UIView> bgView;

  // The dim ground under everything, kept at its size of creation.
  std::shared_ptr<UIView> backdrop() const { return backdrop_; }

 private:
  std::shared_ptr<UIView> backdrop_;
};
