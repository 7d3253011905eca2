#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIScrollView;

// The host page's one wide row: a horizontal two-page scroll view over the whole cell, the slot
// grid on the first page and the photo grid on the second. Main thread.
class USAMineViewTableViewCell : public UITableViewCell {
 public:
  USAMineViewTableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  void layoutSubviews() override;

  std::shared_ptr<UIScrollView> scrollView;
};
