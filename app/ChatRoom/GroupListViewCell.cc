/*
 * Lays out one group row in code and fills it from plain values. The constructor places the views
 * once from the cell's width at that moment; the setter then rewrites the texts for each group the
 * cell is used for.
 */
#include "app/ChatRoom/GroupListViewCell.h"

#include "app/ChatRoom/GroupScreenTools.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kJoinWidth = 60;
}  // namespace

GroupListViewCell::GroupListViewCell(UITableViewCellStyle style,
                                     const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier) {
  // At a width of 320 the name and number labels get 190 and the join label starts at 260, ending
  // at the right edge.
  const CGFloat width = frame().size.width;
  headImage = std::make_shared<UIImageView>(CGRectMake(20, 10, 45, 45));
  headImage->contentMode = UIViewContentModeScaleAspectFit;
  headImage->image = UIImage::imageNamed("group_head");
  contentView()->addSubview(headImage);

  GroupScreenTools::addNameAndNumberLabels(*this, width - 130, nameLabel, numberLabel);

  joinLabel = std::make_shared<UILabel>(CGRectMake(width - kJoinWidth, 17.5, kJoinWidth, 30));
  joinLabel->textAlignment = NSTextAlignmentCenter;
  joinLabel->font = UIFont::systemFontOfSize(13);
  joinLabel->textColor = UIColor(0.04, 0.75, 0.40, 1);
  joinLabel->setText("已创建");
  contentView()->addSubview(joinLabel);
}

void GroupListViewCell::setTableViewCellNameLabel(const std::string& name,
                                                  const std::string& number, bool isJoin,
                                                  int64_t memberNumber) {
  // `isDiscuss` is read here, so it must be set before this call. The join text is set even while
  // hidden, so a reused cell keeps nothing from its former row.
  nameLabel->setText(name);
  numberLabel->setText((isDiscuss ? "讨论组id:" : "群组id:") + number);
  joinLabel->hidden = !isJoin;
  joinLabel->setText(memberNumber > 1 ? "已加入" : "已创建");
}
