#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableViewCell.h"

class UITableView;

namespace platform::uikit {
class TestUser;
}

// A delegate height of this value means "not given": the table's own height applies.
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

enum UITableViewStyle { UITableViewStylePlain = 0, UITableViewStyleGrouped = 1 };

enum UITableViewScrollPosition {
  UITableViewScrollPositionNone = 0,
  UITableViewScrollPositionTop = 1,
  UITableViewScrollPositionMiddle = 2,
  UITableViewScrollPositionBottom = 3,
};

enum UITableViewRowAnimation {
  UITableViewRowAnimationFade = 0,
  UITableViewRowAnimationRight = 1,
  UITableViewRowAnimationLeft = 2,
  UITableViewRowAnimationTop = 3,
  UITableViewRowAnimationBottom = 4,
  UITableViewRowAnimationNone = 5,
  UITableViewRowAnimationMiddle = 6,
  UITableViewRowAnimationAutomatic = 100,
};

enum UITableViewCellSeparatorStyle {
  UITableViewCellSeparatorStyleNone = 0,
  UITableViewCellSeparatorStyleSingleLine = 1,
  UITableViewCellSeparatorStyleSingleLineEtched = 2,
};

// Gives a table its rows. Methods whose selector starts with the table add the next keyword
// (tableView:numberOfRowsInSection: -> tableViewNumberOfRowsInSection). The two counts and the
// cells are required; the rest is optional.
class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) = 0;
  virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) = 0;
  virtual int64_t numberOfSectionsInTableView(UITableView& /*tableView*/) { return 1; }
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& /*tableView*/,
                                                                      int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(UITableView& /*tableView*/,
                                                                      int64_t /*section*/) {
    return std::nullopt;
  }
  virtual bool tableViewCanEditRowAtIndexPath(UITableView& /*tableView*/,
                                              const NSIndexPath& /*indexPath*/) {
    return true;
  }
  virtual void tableViewCommitEditingStyle(UITableView& /*tableView*/,
                                           UITableViewCellEditingStyle /*editingStyle*/,
                                           const NSIndexPath& /*indexPath*/) {}
  // The titles of the section index at the table's right edge; none: no index.
  virtual std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(
      UITableView& /*tableView*/) {
    return std::nullopt;
  }
};

// Sizes a table's rows, headers and footers and hears selections. Optional methods.
class UITableViewDelegate : public virtual UIScrollViewDelegate {
 public:
  virtual CGFloat tableViewHeightForRowAtIndexPath(UITableView& /*tableView*/,
                                                   const NSIndexPath& /*indexPath*/) {
    return UITableViewAutomaticDimension;
  }
  virtual CGFloat tableViewHeightForHeaderInSection(UITableView& /*tableView*/,
                                                    int64_t /*section*/) {
    return UITableViewAutomaticDimension;
  }
  virtual CGFloat tableViewHeightForFooterInSection(UITableView& /*tableView*/,
                                                    int64_t /*section*/) {
    return UITableViewAutomaticDimension;
  }
  virtual std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& /*tableView*/,
                                                                  int64_t /*section*/) {
    return nullptr;
  }
  virtual std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& /*tableView*/,
                                                                  int64_t /*section*/) {
    return nullptr;
  }
  // The row to select instead (or none).
  virtual std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(
      UITableView& /*tableView*/, const NSIndexPath& indexPath) {
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(UITableView& /*tableView*/,
                                                const NSIndexPath& /*indexPath*/) {}
  virtual void tableViewDidDeselectRowAtIndexPath(UITableView& /*tableView*/,
                                                  const NSIndexPath& /*indexPath*/) {}
  virtual bool tableViewShouldHighlightRowAtIndexPath(UITableView& /*tableView*/,
                                                      const NSIndexPath& /*indexPath*/) {
    return true;
  }
  virtual void tableViewWillDisplayCell(UITableView& /*tableView*/, UITableViewCell& /*cell*/,
                                        const NSIndexPath& /*indexPath*/) {}
  virtual void tableViewDidEndDisplayingCell(UITableView& /*tableView*/, UITableViewCell& /*cell*/,
                                             const NSIndexPath& /*indexPath*/) {}
  virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
      UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
    return UITableViewCellEditingStyleDelete;
  }
  virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
    return "Delete";
  }
};

// A vertical list of sections of rows, with an optional header view above all and footer view
// below, and a header and footer per section (a view from the delegate, or a title). Heights
// come from the delegate or `rowHeight`, `sectionHeaderHeight`, `sectionFooterHeight`.
//
// Loading asks the data source for the counts and the delegate for the heights, then asks for
// the cells of the rows visible at the current offset only; scrolling asks for the rows that
// come into view and puts the ones that leave in the reuse queue of their identifier, from which
// dequeueReusableCellWithIdentifier hands them out again. A table never loaded loads on its
// first layout pass. Reloading sections or rows refreshes the counts and asks again for the
// visible cells concerned. Selection and swipe-to-delete come from the user
// (platform::uikit::TestUser); `selectRowAtIndexPath` from the program tells no delegate.
// Main thread only.
class UITableView : public UIScrollView {
 public:
  UITableView();
  explicit UITableView(CGRect frame, UITableViewStyle style = UITableViewStylePlain);
  ~UITableView() override;

  UITableViewStyle style() const { return style_; }
  std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
  std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITableViewDelegate> delegate);

  CGFloat rowHeight = 44;
  CGFloat sectionHeaderHeight;
  CGFloat sectionFooterHeight;
  CGFloat estimatedRowHeight = 0;
  std::shared_ptr<UIView> tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<UIView> view);
  UITableViewCellSeparatorStyle separatorStyle = UITableViewCellSeparatorStyleSingleLine;
  UIColor separatorColor = UIColor(0.78, 0.78, 0.8, 1);
  std::optional<UIEdgeInsets> separatorInset;
  // The colour of the section index titles (set before the table loads); none: the tint.
  std::optional<UIColor> sectionIndexColor;
  // The section index as the data source gave it at the last load, and its view (null without
  // titles), which stays at the right edge of the visible part.
  const std::vector<std::string>& sectionIndexTitles() const { return sectionIndexTitles_; }
  std::shared_ptr<UIView> sectionIndexView() const { return sectionIndexView_; }
  bool allowsSelection = true;
  bool allowsMultipleSelection = false;
  bool allowsSelectionDuringEditing = false;
  std::shared_ptr<UIView> backgroundView;

  // Cell reuse. A registered identifier always yields a cell; an unregistered one with an empty
  // queue yields null (the data source then makes one).
  template <class Cell>
  void registerClass(const std::string& identifier) {
    registerCellFactory(identifier, [identifier] {
      return std::make_shared<Cell>(UITableViewCellStyleDefault, identifier);
    });
  }
  void registerCellFactory(const std::string& identifier,
                           std::function<std::shared_ptr<UITableViewCell>()> factory);
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     const NSIndexPath& indexPath);

  void reloadData();
  void reloadSections(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
                              UITableViewRowAnimation animation);
  void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
                              UITableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
                              UITableViewRowAnimation animation);
  void insertSections(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
  void deleteSections(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
  void beginUpdates();
  void endUpdates();

  // From the last load.
  int64_t numberOfSections() const { return int64_t(sections_.size()); }
  int64_t numberOfRowsInSection(int64_t section) const;

  // Content coordinates; CGRectZero outside the table.
  CGRect rectForSection(int64_t section) const;
  CGRect rectForHeaderInSection(int64_t section) const;
  CGRect rectForFooterInSection(int64_t section) const;
  CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath) const;
  std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point) const;
  std::vector<NSIndexPath> indexPathsForRowsInRect(CGRect rect) const;
  std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell) const;

  // The rows on screen now (laid out first), in order.
  std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleRows();
  // The cell of a visible row, else null.
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath);
  // The header (footer) view of a visible section, else null.
  std::shared_ptr<UIView> headerViewForSection(int64_t section);
  std::shared_ptr<UIView> footerViewForSection(int64_t section);
  void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position,
                              bool animated);

  std::optional<NSIndexPath> indexPathForSelectedRow() const;
  std::vector<NSIndexPath> indexPathsForSelectedRows() const;
  void selectRowAtIndexPath(std::optional<NSIndexPath> indexPath, bool animated,
                            UITableViewScrollPosition position);
  void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);

  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated);

  // UIView
  void layoutSubviews() override;

 protected:
  void contentOffsetDidChange() override;

 private:
  friend class platform::uikit::TestUser;

  struct Section {
    CGFloat top = 0;
    CGFloat headerHeight = 0;
    std::vector<CGFloat> rowTops;  // content y of each row
    std::vector<CGFloat> rowHeights;
    CGFloat footerHeight = 0;
    CGFloat bottom = 0;
  };

  void loadGeometry();
  void tile();
  // Puts a shown row's cell in its reuse queue, out of the tree; or, with `kept`, still in the
  // tree and listed there, for a scroll pass that may show it again at once (detachUnused).
  void recycle(const NSIndexPath& indexPath, bool tellDelegate,
               std::vector<std::shared_ptr<UITableViewCell>>* kept = nullptr);
  void detachUnused(const std::vector<std::shared_ptr<UITableViewCell>>& kept);
  void recycleAll();
  void showCell(const NSIndexPath& indexPath);
  std::shared_ptr<UIView> makeSupplementary(int64_t section, bool header);
  void placeSupplementaries(CGRect visible);
  void placeSectionIndex(CGRect visible);
  void refresh();
  bool validIndexPath(const NSIndexPath& indexPath) const;

  // What a user's tap on a row does (TestUser).
  bool userSelectRow(const NSIndexPath& indexPath);
  // A swipe and a tap on the delete button; the button's title, or none when refused.
  std::optional<std::string> userSwipeToDelete(const NSIndexPath& indexPath);

  UITableViewStyle style_;
  std::weak_ptr<UITableViewDataSource> dataSource_;
  std::weak_ptr<UITableViewDelegate> delegate_;
  std::shared_ptr<UIView> tableHeaderView_;
  std::shared_ptr<UIView> tableFooterView_;
  std::vector<std::string> sectionIndexTitles_;
  std::shared_ptr<UIView> sectionIndexView_;
  std::vector<std::string> sectionIndexShown_;  // the titles sectionIndexView_ holds
  CGFloat sectionIndexTop_ = 0;
  std::vector<Section> sections_;
  bool loaded_ = false;
  int updateDepth_ = 0;
  bool editing_ = false;
  std::map<std::string, std::function<std::shared_ptr<UITableViewCell>()>> factories_;
  std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reuseQueues_;
  std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visible_;
  std::map<int64_t, std::shared_ptr<UIView>> headers_;
  std::map<int64_t, std::shared_ptr<UIView>> footers_;
  std::set<NSIndexPath> selected_;
};
