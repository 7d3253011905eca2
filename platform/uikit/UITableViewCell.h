#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIImageView;
class UILabel;
class UITableView;

enum UITableViewCellStyle {
  UITableViewCellStyleDefault = 0,
  UITableViewCellStyleValue1 = 1,
  UITableViewCellStyleValue2 = 2,
  UITableViewCellStyleSubtitle = 3,
};

enum UITableViewCellSelectionStyle {
  UITableViewCellSelectionStyleNone = 0,
  UITableViewCellSelectionStyleBlue = 1,
  UITableViewCellSelectionStyleGray = 2,
  UITableViewCellSelectionStyleDefault = 3,
};

enum UITableViewCellAccessoryType {
  UITableViewCellAccessoryNone = 0,
  UITableViewCellAccessoryDisclosureIndicator = 1,
  UITableViewCellAccessoryDetailDisclosureButton = 2,
  UITableViewCellAccessoryCheckmark = 3,
  UITableViewCellAccessoryDetailButton = 4,
};

enum UITableViewCellEditingStyle {
  UITableViewCellEditingStyleNone = 0,
  UITableViewCellEditingStyleDelete = 1,
  UITableViewCellEditingStyleInsert = 2,
};

// One row of a table view. Subclasses add their views to `contentView` and are made by the
// table from their reuse identifier (UITableView::registerClass needs a constructor taking the
// style and the identifier). The standard labels and image view are made on first use. White,
// with a grey fill while selected (unless the selection style is none), and a separator line
// along its bottom edge when its table draws separators. Main thread only.
class UITableViewCell : public UIView {
 public:
  explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyleDefault,
                           std::string reuseIdentifier = "");

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  UITableViewCellStyle cellStyle() const { return style_; }
  std::shared_ptr<UIView> contentView() const { return contentView_; }
  std::shared_ptr<UILabel> textLabel();
  // Null for the default style.
  std::shared_ptr<UILabel> detailTextLabel();
  std::shared_ptr<UIImageView> imageView();

  UITableViewCellAccessoryType accessoryType = UITableViewCellAccessoryNone;
  std::shared_ptr<UIView> accessoryView;
  UITableViewCellSelectionStyle selectionStyle = UITableViewCellSelectionStyleDefault;
  std::shared_ptr<UIView> backgroundView;
  std::shared_ptr<UIView> selectedBackgroundView;
  UIEdgeInsets separatorInset = UIEdgeInsetsMake(0, 15, 0, 0);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelected(selected, false); }
  virtual void setSelected(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated);
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  // Called when the table hands the cell out again; clears nothing by itself.
  virtual void prepareForReuse() {}

  // UIView
  void layoutSubviews() override;
  void drawRect(CGRect rect) override;

  // For UITableView: whether to draw the bottom separator, and in which colour.
  void setSeparator(bool shown, const UIColor& color) {
    separatorShown_ = shown;
    separatorColor_ = color;
  }

 private:
  CGFloat accessoryWidth() const;

  UITableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> detailTextLabel_;
  std::shared_ptr<UIImageView> imageView_;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  bool separatorShown_ = false;
  UIColor separatorColor_;
};
