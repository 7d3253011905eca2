#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class ECGroupNoticeMessage;
class UIImageView;
class UILabel;

// A row of the group notices: a picture, the notice's sentence and, for a notice that waits for
// an answer, "点击查看" (or "已处理" once answered). Main thread only.
class GroupNoticeTableViewCell : public UITableViewCell {
 public:
  static constexpr int64_t kNothingToAnswer = 0;
  static constexpr int64_t kAnswered = 2;

  GroupNoticeTableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  // 0 no status and a wide text, 2 "已处理", any other value "点击查看".
  void setCellConfirm(int64_t confirm);
  int64_t cellConfirm() const { return cellConfirm_; }

  std::shared_ptr<UIImageView> portraitImg;
  std::shared_ptr<UILabel> contentLabel;
  std::shared_ptr<UILabel> confirmLabel;
  // The notice the row shows.
  std::shared_ptr<ECGroupNoticeMessage> cellContentId;

 private:
  int64_t cellConfirm_ = kNothingToAnswer;
};
