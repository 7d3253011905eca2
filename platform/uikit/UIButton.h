#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIControl.h"

class UIImage;
class UIImageView;
class UILabel;

enum UIButtonType {
  UIButtonTypeCustom = 0,
  UIButtonTypeSystem = 1,
  UIButtonTypeDetailDisclosure = 2,
  UIButtonTypeInfoLight = 3,
  UIButtonTypeInfoDark = 4,
  UIButtonTypeContactAdd = 5,
  UIButtonTypeRoundedRect = UIButtonTypeSystem,
};

// A button: a title, an image and a background image per control state (a state without its own
// value shows the normal state's), laid out side by side and centred; sends touch-up-inside when
// tapped. `titleLabel` and `imageView` are its subviews and show the current state's values at
// once. Main thread only.
class UIButton : public UIControl {
 public:
  UIButton();
  explicit UIButton(CGRect frame);
  static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

  UIButtonType buttonType() const { return type_; }

  void setTitle(std::optional<std::string> title, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  std::optional<std::string> currentTitle() const;
  void setTitleColor(std::optional<UIColor> color, unsigned state);
  std::optional<UIColor> titleColorForState(unsigned state) const;
  UIColor currentTitleColor() const;
  void setAttributedTitle(std::optional<NSAttributedString> title, unsigned state);
  std::optional<NSAttributedString> attributedTitleForState(unsigned state) const;
  void setImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> imageForState(unsigned state) const;
  std::shared_ptr<UIImage> currentImage() const;
  void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> backgroundImageForState(unsigned state) const;
  std::shared_ptr<UIImage> currentBackgroundImage() const;

  // Made when first asked for or first shown, with the current state's values.
  std::shared_ptr<UILabel> titleLabel() const;
  std::shared_ptr<UIImageView> imageView() const;

  UIEdgeInsets contentEdgeInsets;
  UIEdgeInsets titleEdgeInsets;
  UIEdgeInsets imageEdgeInsets;
  bool adjustsImageWhenHighlighted = true;
  bool showsTouchWhenHighlighted = false;

  // UIControl
  void setEnabled(bool enabled) override;
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;

  // UIView
  void didAddSubview(UIView* subview) override;
  void willRemoveSubview(UIView* subview) override;
  void layoutSubviews() override;
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  struct StateValues {
    std::optional<std::string> title;
    std::optional<UIColor> titleColor;
    std::optional<NSAttributedString> attributedTitle;
    std::shared_ptr<UIImage> image;
    std::shared_ptr<UIImage> backgroundImage;
  };
  // The entries `state` reads, in the order it falls back to them as the platform does (its own,
  // then selected for a highlighted or disabled selected state, then normal); null where unset.
  using Fallback = std::array<const StateValues*, 3>;
  Fallback fallback(unsigned state) const;
  // The first set `field` along `chain`; null when none is.
  template <class T>
  static const T* pick(const Fallback& chain, T StateValues::*field);
  // The value of `state`, by its fallback.
  template <class T>
  T lookup(unsigned state, T StateValues::*field) const;
  // The title colour of a state without one of its own.
  UIColor defaultTitleColor() const;
  // Shows the current state's values, making or dropping the subviews; the title's or the
  // image's alone where only that changed.
  void updateContent();
  void updateTitle();
  void updateImage();
  void applyTitle(const Fallback& chain);
  void applyImage(const Fallback& chain);
  // The subviews, made on first use: a button without a title or an image builds no view for it.
  // A view made after a layout is placed where that layout put it.
  UILabel& label() const;
  UIImageView& picture() const;
  // Make them, showing `chain`'s values.
  UILabel& makeLabel(const Fallback& chain) const;
  UIImageView& makePicture(const Fallback& chain) const;
  // Shows `chain`'s title and colour in the label.
  void showTitle(UILabel& label, const Fallback& chain) const;
  CGSize titleSize() const;
  CGSize imageSize() const;

  UIButtonType type_ = UIButtonTypeCustom;
  // The values set for `state`, made empty when there are none yet.
  StateValues& valuesFor(unsigned state);
  // The values set for `state`; null where none were.
  const StateValues* entry(unsigned state) const;

  // Normal and selected, the states nearly every button sets, in place; others by state.
  StateValues normal_;
  StateValues selected_;
  std::map<unsigned, StateValues> otherValues_;
  mutable std::shared_ptr<UILabel> titleLabel_;
  mutable std::shared_ptr<UIImageView> imageView_;
  // Whether each subview is among this button's subviews now.
  bool holdsLabel_ = false;
  bool holdsPicture_ = false;
  // Where the last layout put each subview.
  bool laidOut_ = false;
  CGRect titleFrame_;
  CGRect imageFrame_;
};
