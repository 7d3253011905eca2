#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;

// What one short-note bubble shows: the note's text and its side (1: the signed-in user's own
// note, drawn on the right; 0: the other side's, on the left), and an avatar name this
// application leaves empty.
class ChartMessage {
 public:
  int32_t messageType = 0;
  std::string icon;
  std::string content;

  // Sets `icon` from "icon", `content` from "content" and `messageType` from the integer value
  // of "type".
  void setDict(const nlohmann::json& dict);
  const nlohmann::json& dict() const { return dict_; }

 private:
  nlohmann::json dict_;
};

// The layout of one bubble row, computed once from its message: the bubble's frame in the cell
// and the row height. The text is measured in "HelveticaNeue" 16 within 200 points.
class ChartCellFrame {
 public:
  static constexpr double kTextWidth = 200;
  static constexpr double kFontSize = 16;
  static constexpr const char* kFontName = "HelveticaNeue";

  void setChartMessage(std::shared_ptr<ChartMessage> message);
  const std::shared_ptr<ChartMessage>& chartMessage() const { return chartMessage_; }

  CGRect iconRect = CGRectZero;  // no avatar is shown
  CGRect chartViewRect = CGRectZero;
  double cellHeight = 0;

 private:
  std::shared_ptr<ChartMessage> chartMessage_;
};

class ChartContentView;

// Told of presses on a bubble, with the bubble's text. Both optional.
class ChartContentViewDelegate {
 public:
  virtual ~ChartContentViewDelegate() = default;
  virtual void chartContentViewLongPress(ChartContentView& /*chartView*/,
                                         const std::string& /*content*/) {}
  virtual void chartContentViewTapPress(ChartContentView& /*chartView*/,
                                        const std::string& /*content*/) {}
};

// The bubble: a stretchable picture filling its bounds with the text on it, 12.5 points in from
// either side. Reports long presses and taps to its delegate. Main thread only; create with
// std::make_shared.
class ChartContentView : public UIView {
 public:
  static constexpr double kTextInset = 12.5;

  ChartContentView();

  // Makes the named picture stretchable (left cap half its width, top cap 70% of its height)
  // as the bubble's picture; the text is white on the own side's "zhit_01", black otherwise.
  void setBackGroundImageViewImage(const std::string& imageName);

  // UIView: also lays out the picture and the text.
  void setFrame(CGRect frame) override;

  std::shared_ptr<UIImageView> backImageView;
  std::shared_ptr<UILabel> contentLabel;
  std::shared_ptr<ChartMessage> chartMessage;
  std::weak_ptr<ChartContentViewDelegate> delegate;
};

class ChartCell;

// Told of a tap on a cell's bubble.
class ChartCellDelegate {
 public:
  virtual ~ChartCellDelegate() = default;
  virtual void chartCellTapContent(ChartCell& /*cell*/, const std::string& /*content*/) {}
};

// A table row holding one bubble, placed from a precomputed ChartCellFrame. A long press on the
// bubble shows the shared edit menu with "复制", which puts the bubble's text on the general
// pasteboard; the bubble shows its highlighted picture while the menu is up. Main thread only.
class ChartCell : public UITableViewCell, public ChartContentViewDelegate {
 public:
  static constexpr const char* kOwnImage = "zhit_01";
  static constexpr const char* kOtherImage = "zhit_02";
  static constexpr const char* kCopyTitle = "复制";

  ChartCell(UITableViewCellStyle style, std::string reuseIdentifier);

  void setCellFrame(std::shared_ptr<ChartCellFrame> cellFrame);
  const std::shared_ptr<ChartCellFrame>& cellFrame() const { return cellFrame_; }

  // ChartContentViewDelegate
  void chartContentViewLongPress(ChartContentView& chartView, const std::string& content) override;
  void chartContentViewTapPress(ChartContentView& chartView, const std::string& content) override;

  // UIResponder
  bool canBecomeFirstResponder() const override { return true; }

  // The menu's pictures on the pressed bubble, and back to the plain ones.
  void menuShow();
  void menuHide();
  void copyContent();

  std::shared_ptr<UIImageView> icon;
  std::shared_ptr<ChartContentView> chartView;
  std::weak_ptr<ChartCellDelegate> delegate;
  std::shared_ptr<ChartContentView> currentChartView;
  std::string contentStr;

 private:
  std::shared_ptr<ChartCellFrame> cellFrame_;
};
