/*
 * Keeps one scroll view stretched over a table cell: the constructor adds it without a frame, and
 * each layout pass sizes it to the cell's current bounds.
 */
#include "app/booking/USAMineViewTableViewCell.h"

#include "platform/uikit/UIScrollView.h"

USAMineViewTableViewCell::USAMineViewTableViewCell(UITableViewCellStyle style,
                                                   const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier), scrollView(std::make_shared<UIScrollView>()) {
  contentView()->addSubview(scrollView);
}

void USAMineViewTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  scrollView->setFrame(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
}
