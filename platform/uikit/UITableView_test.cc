/*
 * Puts a UITableView on screen and checks which rows it asks for, which cells it keeps and where
 * it scrolls. The fixture hangs a 375 by 600 table in a shown controller, and `Rows` serves as
 * data source and delegate, logging the cell requests and selections that the tests compare.
 * Expected positions follow from the layout: a section is a 30-point header plus 40 rows of 44, so
 * 1790 points, and three of them make 5370. Tests that add or remove rows change `counts` before
 * telling the table, so that both agree when it asks again.
 */
#include "platform/uikit/UITableView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/uikit/TestUser.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// `Rows` supplies no row height, so this has to equal the height the table uses by default; the
// expected offsets are computed from it.
constexpr CGFloat kRow = 44;
constexpr CGFloat kHeader = 30;
constexpr const char* kIdentifier = "row";

// Sections of rows labelled "section-row"; records every cell it is asked for and what the user
// did; deletes rows on a swipe.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
 public:
  explicit Rows(std::vector<int64_t> counts) : counts(std::move(counts)) {}

  int64_t numberOfSectionsInTableView(UITableView&) override { return int64_t(counts.size()); }
  int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t section) override {
    // The index is unchecked, so the table may ask only about sections below the number reported
    // above.
    return counts[size_t(section)];
  }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table,
                                                                  const NSIndexPath& ip) override {
    // Logged before a cell is found, so reused and newly built cells count alike as requests.
    asked.push_back(ip);
    std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    // Null means that no cell with this identifier is free, as the fixture registers no class for
    // it. The data source then builds one itself, and `made` lets a test tell new cells from
    // reused ones.
    if (!cell) {
      cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kIdentifier);
      ++made;
    }
    // Set on reused cells too, because they still carry the text of the row they showed before.
    cell->textLabel()->setText(std::to_string(ip.section) + "-" + std::to_string(ip.row));
    return cell;
  }
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView&,
                                                              int64_t section) override {
    return "第" + std::to_string(section) + "组";
  }
  CGFloat tableViewHeightForHeaderInSection(UITableView&, int64_t) override { return kHeader; }
  CGFloat tableViewHeightForFooterInSection(UITableView&, int64_t) override { return 0; }
  void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    selected.push_back(ip);
  }
  bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    // The first row of a section refuses editing, which gives the swipe test a row that can't be
    // deleted.
    return ip.row != 0;
  }
  std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      UITableView&, const NSIndexPath&) override {
    return "删除";
  }
  void tableViewCommitEditingStyle(UITableView& table, UITableViewCellEditingStyle,
                                   const NSIndexPath& ip) override {
    // The count has to drop before the table is told: after deleting from 40 rows the table must
    // find 39 here. The editing style is ignored, so any commit removes the row.
    --counts[size_t(ip.section)];
    table.deleteRowsAtIndexPaths({ip}, UITableViewRowAnimationFade);
  }

  std::vector<int64_t> counts;
  // Requests in the order they came, repeats included. Tests clear it just before the step whose
  // requests they want to see.
  std::vector<NSIndexPath> asked;
  std::vector<NSIndexPath> selected;
  int made = 0;
};

class TableTest : public platform::uikit::test::ScreenTest {
 protected:
  // The base class sets up the screen before the controller is shown, and the table goes into that
  // controller's view, which puts it in a window. The keyboard test needs this, since a text field
  // outside a window refuses to become first responder.
  void SetUp() override {
    ScreenTest::SetUp();
    controller = std::make_shared<UIViewController>();
    show(controller);
    rows = std::make_shared<Rows>(std::vector<int64_t>{40, 40, 40});
    table = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 600));
    table->setDataSource(rows);
    table->setDelegate(rows);
    controller->view()->addSubview(table);
  }

  // Keeps the order of visibleCells, so comparing with labels() checks the order of the cells as
  // well as their texts.
  std::vector<std::string> visibleTexts() {
    std::vector<std::string> texts;
    for (const auto& cell : table->visibleCells()) texts.push_back(cell->textLabel()->text());
    return texts;
  }

  // Both ends are included: labels(0, 22, 35) gives 14 texts, "0-22" to "0-35".
  static std::vector<std::string> labels(int64_t section, int64_t first, int64_t last) {
    std::vector<std::string> texts;
    for (int64_t r = first; r <= last; ++r) {
      texts.push_back(std::to_string(section) + "-" + std::to_string(r));
    }
    return texts;
  }

  std::shared_ptr<UIViewController> controller;
  std::shared_ptr<Rows> rows;
  std::shared_ptr<UITableView> table;
};

TEST_F(TableTest, LoadingAsksOnlyForTheRowsOnScreenAndReusesCells) {
  table->reloadData();
  // Rows of section 0 start below its 30-point header; 13 of them begin above y = 600.
  EXPECT_EQ(visibleTexts(), labels(0, 0, 12));
  EXPECT_EQ(rows->asked.size(), 13u);
  EXPECT_EQ(table->contentSize.height, 3 * (kHeader + 40 * kRow));

  // At offset 1000 the rows from 998 (row 22) to those starting before 1600 (row 35) show.
  table->setContentOffset(CGPointMake(0, 1000));
  EXPECT_EQ(visibleTexts(), labels(0, 22, 35));
  EXPECT_EQ(table->indexPathsForVisibleRows().front(), (NSIndexPath{0, 22}));
  // The first load needed 13 cells and 14 rows show now, so one extra cell is enough; the limit
  // leaves room for one more. Without reuse the count would reach 27.
  EXPECT_LE(rows->made, 15);  // cells that left came back for the new rows

  // Across the end of section 0: its last rows, the pinned header of section 1, its first rows.
  table->setContentOffset(CGPointMake(0, kHeader + 40 * kRow - 100));
  // The offset is 1690. Row 36 of section 0 ends at 1658 and row 37 at 1702, so row 37 is the
  // first one showing. Section 1 has its header at 1790 and its rows from 1820; row 10 starts at
  // 2260, above the bottom edge at 2290, and row 11 at 2304, below it.
  std::vector<NSIndexPath> visible = table->indexPathsForVisibleRows();
  EXPECT_EQ(visible.front(), (NSIndexPath{0, 37}));
  EXPECT_EQ(visible.back(), (NSIndexPath{1, 10}));
  std::shared_ptr<UIView> header = table->headerViewForSection(1);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(TestUser::textsIn(*header), (std::vector<std::string>{"第1组"}));
  // A row that has scrolled away has no cell to return, even though it still exists in the data
  // source.
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 0}), nullptr);
}

TEST_F(TableTest, FirstLayoutLoadsAndReloadsAskAgainForTheVisibleRowsOnly) {
  // No reloadData call comes first here, unlike in the other scrolling tests.
  EXPECT_EQ(table->visibleCells().size(), 13u);  // loaded by the layout pass
  rows->asked.clear();
  table->reloadSections({1}, UITableViewRowAnimationNone);
  EXPECT_TRUE(rows->asked.empty());  // section 1 is off screen
  table->reloadRowsAtIndexPaths({NSIndexPath{0, 3}, NSIndexPath{2, 0}},
                                UITableViewRowAnimationNone);
  // Of the two rows named, {2, 0} is off screen, so it causes no request; its cell can be fetched
  // when it scrolls in.
  EXPECT_EQ(rows->asked, (std::vector<NSIndexPath>{{0, 3}}));
}

TEST_F(TableTest, ScrollsARowToTheBottomAndSelectsOnlyRowsOnScreen) {
  table->reloadData();
  table->scrollToRowAtIndexPath(NSIndexPath{1, 5}, UITableViewScrollPositionBottom, false);
  CGRect row = table->rectForRowAtIndexPath(NSIndexPath{1, 5});
  // Row 5 of section 1 spans 2040 to 2084, so the offset is 1484. Row 6 starts exactly on the
  // bottom edge and doesn't count as visible, which the next check relies on.
  EXPECT_EQ(table->contentOffset().y, CGRectGetMaxY(row) - 600);
  EXPECT_EQ(table->indexPathsForVisibleRows().back(), (NSIndexPath{1, 5}));

  EXPECT_FALSE(TestUser::selectRow(*table, NSIndexPath{0, 0}));
  EXPECT_TRUE(TestUser::selectRow(*table, NSIndexPath{1, 4}));
  // One entry proves two things: the accepted selection reached the delegate once, and the refused
  // one for {0, 0} didn't reach it.
  EXPECT_EQ(rows->selected, (std::vector<NSIndexPath>{{1, 4}}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{1, 4}));
  EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath{1, 4})->isSelected());

  // Near the end, a row scrolled to the top stops where the content ends.
  table->scrollToRowAtIndexPath(NSIndexPath{2, 39}, UITableViewScrollPositionTop, false);
  // The last row starts at 5326, but the largest offset that still fills the 600-point table is
  // 5370 - 600 = 4770.
  EXPECT_EQ(table->contentOffset().y, table->contentSize.height - 600);
}

TEST_F(TableTest, SwipeToDeleteAsksTheDataSourceAndShowsTheRowsLeft) {
  table->reloadData();
  // Row 0 is not editable, so there is no delete button title to return and nothing is deleted.
  EXPECT_EQ(TestUser::swipeToDelete(*table, NSIndexPath{0, 0}), std::nullopt);
  EXPECT_EQ(TestUser::swipeToDelete(*table, NSIndexPath{0, 2}), "删除");
  EXPECT_EQ(table->numberOfRowsInSection(0), 39);
  // The data source labels rows by position, so the rows below moved up one.
  EXPECT_EQ(visibleTexts(), labels(0, 0, 12));
}

TEST_F(TableTest, InsertingRowsAsksOnlyForThemAndMovesTheCellsBelowDown) {
  table->reloadData();
  // Holding the cells themselves lets the checks below compare identity: a row that moved must
  // keep its cell and not get another one with the same text.
  std::vector<std::shared_ptr<UITableViewCell>> before = table->visibleCells();
  ASSERT_EQ(before.size(), 13u);
  ASSERT_TRUE(TestUser::selectRow(*table, NSIndexPath{0, 4}));
  rows->asked.clear();

  rows->counts[0] += 2;
  // The paths are positions after the insertion and are passed out of order on purpose; the
  // requests must still come in ascending order. Old rows 2 to 4 move down by one, and old rows
  // from 5 on by two, so old row 5 becomes 7 and old row 10 becomes 12.
  table->insertRowsAtIndexPaths({NSIndexPath{0, 6}, NSIndexPath{0, 2}},
                                UITableViewRowAnimationNone);
  EXPECT_EQ(table->numberOfRowsInSection(0), 42);
  EXPECT_EQ(rows->asked, (std::vector<NSIndexPath>{{0, 2}, {0, 6}}));
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 1}), before[1]);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 3}), before[2]);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 7}), before[5]);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 12}), before[10]);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 7})->frame().origin.y, kHeader + 7 * kRow);
  // The selection moved with its row.
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 5}));
  EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath{0, 5})->isSelected());

  rows->asked.clear();
  ++rows->counts[2];
  // Section 2 had 40 rows, so index 40 appends after the last one. The content still grows by this
  // row, giving three added rows in all with the two above.
  table->insertRowsAtIndexPaths({NSIndexPath{2, 40}}, UITableViewRowAnimationNone);
  EXPECT_TRUE(rows->asked.empty());  // off screen
  EXPECT_EQ(table->contentSize.height, 3 * (kHeader + 40 * kRow) + 3 * kRow);
}

TEST_F(TableTest, ScrollingLeavesOnlyTheShownCellsInTheTreeAndEndsEditingInCellsThatLeave) {
  table->reloadData();
  auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 100, 30));
  table->cellForRowAtIndexPath(NSIndexPath{0, 0})->contentView()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  auto cellsInTree = [this] {
    std::vector<const UIView*> cells;
    // Headers and other subviews are skipped. The pointers are sorted because the order of
    // subviews needn't match the order of visibleCells.
    for (const auto& view : table->subviews()) {
      if (dynamic_cast<const UITableViewCell*>(view.get())) cells.push_back(view.get());
    }
    std::sort(cells.begin(), cells.end());
    return cells;
  };
  struct Step {
    const char* what;
    CGFloat offset;
  };
  // At offset 80, row 0 has ended at 74, and the bottom edge at 680 takes in rows 13 and 14, which
  // start at 602 and 646. The jump to 1000 replaces the whole set of rows, and the return to 0
  // shows row 0 again.
  const Step steps[] = {
      {"row 0 leaves, rows 13 and 14 come", kHeader + kRow + 6},
      {"a screen and more down", 1000},
      {"back to the top", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    table->setContentOffset(CGPointMake(0, step.offset));
    std::vector<const UIView*> shown;
    for (const auto& cell : table->visibleCells()) shown.push_back(cell.get());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(cellsInTree(), shown);
  }
  // Row 0 is back on screen by now, so this also shows that returning doesn't restart the editing
  // that ended when its cell left.
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(visibleTexts(), labels(0, 0, 12));
}

TEST_F(TableTest, UnregisteredIdentifiersYieldNothingRegisteredOnesAlwaysACell) {
  // This null is what `Rows` depends on to know that it must build a cell.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("other"), nullptr);
  table->registerClass<UITableViewCell>("tab");
  std::shared_ptr<UITableViewCell> cell =
      table->dequeueReusableCellWithIdentifier("tab", NSIndexPath{0, 0});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->reuseIdentifier(), "tab");
}

}  // namespace

namespace {

// Two sections of three rows with an index title for each. Setting `titles` to nullopt and
// reloading switches the index off.
class TableIndexedRows : public Rows {
 public:
  TableIndexedRows() : Rows({3, 3}) {}
  std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) override {
    return titles;
  }
  std::optional<std::vector<std::string>> titles = std::vector<std::string>{" ", "A"};
};

TEST_F(TableTest, SectionIndexStaysAtTheRightEdgeInItsColour) {
  auto indexed = std::make_shared<TableIndexedRows>();
  // The delegate is still the fixture's `rows`; its header and footer heights are constants, so
  // the different section counts don't matter.
  table->setDataSource(indexed);
  table->sectionIndexColor = UIColor::redColor();
  table->reloadData();
  EXPECT_EQ(table->sectionIndexTitles(), (std::vector<std::string>{" ", "A"}));
  std::shared_ptr<UIView> index = table->sectionIndexView();
  ASSERT_NE(index, nullptr);
  // The table is 375 wide, so the index starts 15 points from its right edge.
  EXPECT_EQ(index->frame().origin.x, 360);
  EXPECT_EQ(TestUser::textsIn(*index), (std::vector<std::string>{" ", "A"}));
  auto title = std::dynamic_pointer_cast<UILabel>(index->subviews().back());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textColor, UIColor::redColor());

  indexed->titles = std::nullopt;
  table->reloadData();
  EXPECT_TRUE(table->sectionIndexTitles().empty());
  EXPECT_EQ(table->sectionIndexView(), nullptr);
  // The local pointer keeps the old index view alive, so the test can see that the reload took it
  // out of the table.
  EXPECT_EQ(index->superview(), nullptr);
}

}  // namespace
