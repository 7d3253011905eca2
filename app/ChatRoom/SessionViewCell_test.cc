/*
 * Pins what a freshly built row looks like before the list fills it: derived frames, stock images,
 * empty texts and the order of the subviews.
 */
#include "app/ChatRoom/SessionViewCell.h"

#include <gtest/gtest.h>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

TEST(SessionViewCell, NewRowShowsDefaultsUntilTheListFillsIt) {
  SessionViewCell cell(UITableViewCellStyleDefault, "session");
  EXPECT_EQ(cell.portraitImg()->image->name(), "personal_portrait");
  EXPECT_EQ(cell.nameLabel()->frame(), CGRectMake(70, 10, 140, 25));
  EXPECT_EQ(cell.contentLabel()->frame().origin, CGPointMake(70, 35));
  EXPECT_EQ(cell.contentLabel()->frame().size.width, cell.frame().size.width - 140);
  EXPECT_TRUE(cell.nameLabel()->text().empty());
  EXPECT_TRUE(cell.unReadLabel()->text().empty());
  // Badge and mark both start visible, so whoever fills a row has to set both hidden flags.
  EXPECT_FALSE(cell.unReadLabel()->hidden);
  EXPECT_FALSE(cell.noPushImg()->hidden);
  EXPECT_EQ(cell.noPushImg()->image->name(), "chat_group_notpush");
  // Content order: portrait, date, badge, name, content, mark.
  const auto& views = cell.contentView()->subviews();
  // ASSERT ends the test on a wrong count, since the indexes below could run past a shorter list.
  ASSERT_EQ(views.size(), 6u);
  EXPECT_EQ(views[2], cell.unReadLabel());
  EXPECT_EQ(views[5], cell.noPushImg());
}

}  // namespace
