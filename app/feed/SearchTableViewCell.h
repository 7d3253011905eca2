#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UITableViewCell.h"

class Interesting;
class UIButton;
class UILabel;

// The row of a host list found by search: the circular head picture, the nickname, the follow
// button and up to five of the host's interest tags, three on the first line and two on the
// second. The screen fills the head, name and follow button and hands the tags to showBiaoQian.
// Main thread.
class SearchTableViewCell : public UITableViewCell {
 public:
  static constexpr size_t kMaxTags = 5;
  static constexpr size_t kTagsPerFirstLine = 3;

  SearchTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  // Lays the row out and shows the first five of `interests` in order. A label beyond the
  // host's tags is emptied and hidden, so that a reused row shows none of its earlier host's.
  void showBiaoQian(const std::vector<std::shared_ptr<Interesting>>& interests);

  std::shared_ptr<UIButton> headImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UIButton> pingLunImage;
  std::shared_ptr<UILabel> label1;
  std::shared_ptr<UILabel> label2;
  std::shared_ptr<UILabel> label3;
  std::shared_ptr<UILabel> label4;
  std::shared_ptr<UILabel> label5;

  // label1 to label5 in order.
  std::array<std::shared_ptr<UILabel>, kMaxTags> tagLabels() const {
    return {label1, label2, label3, label4, label5};
  }
};
