/*
 * Shows rows from a data source while keeping cells just for those in sight. loadGeometry() asks
 * for counts and heights and stores the position of each section and row; tile() compares the rows
 * that meet the bounds with visible_, recycles cells that left and asks for those that are new.
 * The first layout runs reloadData(); later layouts and scrolling run tile(), and edits go through
 * refresh(), which reads the geometry again first. Positions come from the stored geometry, so the
 * data source must already hold the new data when an edit is reported.
 */
#include "platform/uikit/UITableView.h"

#include <algorithm>

#include "platform/uikit/UILabel.h"

namespace {

// Starting values for sectionHeaderHeight and sectionFooterHeight, chosen by style in the
// constructor.
constexpr CGFloat kPlainSectionHeight = 22;
constexpr CGFloat kGroupedSectionHeight = 28;
constexpr CGFloat kTitleMargin = 15;
constexpr CGFloat kTitleFontSize = 14;
const UIColor kGroupedBackground(0.94, 0.94, 0.96, 1);
const UIColor kPlainHeaderBackground(0.97, 0.97, 0.97, 1);
const UIColor kHeaderTitleColor(0.43, 0.43, 0.45, 1);

CGFloat heightOrZero(const std::shared_ptr<UIView>& view) {
  return view ? view->bounds().size.height : 0;
}

}  // namespace

UITableView::UITableView() : UITableView(CGRectZero) {}

UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIScrollView(frame),
      sectionHeaderHeight(style == UITableViewStylePlain ? kPlainSectionHeight
                                                         : kGroupedSectionHeight),
      sectionFooterHeight(style == UITableViewStylePlain ? kPlainSectionHeight
                                                         : kGroupedSectionHeight),
      style_(style) {
  backgroundColor = style == UITableViewStylePlain ? UIColor::whiteColor() : kGroupedBackground;
  alwaysBounceVertical = true;
}

UITableView::~UITableView() = default;

// Nothing is reloaded here; rows already loaded stay until a reload or an edit.
void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
}

// The same object is also handed to the scroll view, so that it receives scrolling callbacks. An
// expired or empty pointer clears both.
void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
  delegate_ = delegate;
  if (auto d = delegate.lock()) {
    UIScrollView::setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(d));
  } else {
    UIScrollView::setDelegate({});
  }
}

// The view's current height is the space it gets; loadGeometry() sets its width. Before the first
// load there is nothing to refresh, as that load will place it.
void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  if (loaded_) refresh();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) refresh();
}

void UITableView::registerCellFactory(const std::string& identifier,
                                      std::function<std::shared_ptr<UITableViewCell>()> factory) {
  factories_[identifier] = std::move(factory);
}

// Takes the cell recycled last under this identifier and resets it, or makes one with the
// registered factory. Null when there is neither. Cells are queued under their own
// reuseIdentifier(), so a factory's cells must carry the identifier they are registered for to be
// found again.
std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
  auto queue = reuseQueues_.find(identifier);
  if (queue != reuseQueues_.end() && !queue->second.empty()) {
    std::shared_ptr<UITableViewCell> cell = queue->second.back();
    queue->second.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto factory = factories_.find(identifier);
  if (factory == factories_.end() || !factory->second) return nullptr;
  return factory->second();
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier, const NSIndexPath&) {
  return dequeueReusableCellWithIdentifier(identifier);
}

// Answers from the stored geometry, not the data source: 0 before the first load or for an unknown
// section.
int64_t UITableView::numberOfRowsInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return int64_t(sections_[size_t(section)].rowTops.size());
}

bool UITableView::validIndexPath(const NSIndexPath& ip) const {
  return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
         ip.row < numberOfRowsInSection(ip.section);
}

// Lays everything out in one column with a running y. With a 44-point table header, a 22-point
// section header and two 44-point rows, the section's top is 44, its rows start at 66 and 110, and
// without a footer its bottom is 154. Callbacks made from here see just the sections finished so
// far.
void UITableView::loadGeometry() {
  std::shared_ptr<UITableViewDataSource> ds = dataSource();
  std::shared_ptr<UITableViewDelegate> d = delegate();
  sections_.clear();
  CGFloat width = bounds().size.width;
  CGFloat y = heightOrZero(tableHeaderView_);
  if (tableHeaderView_) tableHeaderView_->setFrame(CGRectMake(0, 0, width, y));
  // Without a data source there are no sections, so the code below that uses ds does not run with
  // a null one.
  int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSectionsInTableView(*this)) : 0;
  sectionIndexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this).value_or(
                                 std::vector<std::string>())
                           : std::vector<std::string>();
  // A delegate height of zero or more wins. Otherwise a grouped table uses the standard height,
  // while a plain one does so when there is a title or a view to show, and gives 0 if not.
  auto supplementaryHeight = [&](int64_t s, bool header) -> CGFloat {
    CGFloat given = !d       ? UITableViewAutomaticDimension
                    : header ? d->tableViewHeightForHeaderInSection(*this, s)
                             : d->tableViewHeightForFooterInSection(*this, s);
    if (given >= 0) return given;
    CGFloat standard = header ? sectionHeaderHeight : sectionFooterHeight;
    if (style_ == UITableViewStyleGrouped) return standard;
    auto title = header ? ds->tableViewTitleForHeaderInSection(*this, s)
                        : ds->tableViewTitleForFooterInSection(*this, s);
    if (title) return standard;
    // Asked for just to learn whether there is one; makeSupplementary() asks again when the
    // section comes into sight.
    std::shared_ptr<UIView> view = !d       ? nullptr
                                   : header ? d->tableViewViewForHeaderInSection(*this, s)
                                            : d->tableViewViewForFooterInSection(*this, s);
    return view ? standard : 0;
  };
  for (int64_t s = 0; s < count; ++s) {
    Section section;
    section.top = y;
    section.headerHeight = std::max<CGFloat>(0, supplementaryHeight(s, true));
    y += section.headerHeight;
    int64_t rows = std::max<int64_t>(0, ds->tableViewNumberOfRowsInSection(*this, s));
    for (int64_t r = 0; r < rows; ++r) {
      CGFloat h = d ? d->tableViewHeightForRowAtIndexPath(*this, NSIndexPath{s, r})
                    : UITableViewAutomaticDimension;
      // A negative height means that the delegate leaves the choice to the table.
      if (h < 0) h = rowHeight;
      section.rowTops.push_back(y);
      section.rowHeights.push_back(h);
      y += h;
    }
    section.footerHeight = std::max<CGFloat>(0, supplementaryHeight(s, false));
    y += section.footerHeight;
    // Header, rows and footer follow without gaps, so the footer's top can later be found as
    // bottom less footerHeight.
    section.bottom = y;
    sections_.push_back(std::move(section));
  }
  if (tableFooterView_) {
    CGFloat h = heightOrZero(tableFooterView_);
    tableFooterView_->setFrame(CGRectMake(0, y, width, h));
    y += h;
  }
  contentSize = CGSizeMake(width, y);
}

CGRect UITableView::rectForSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return CGRectZero;
  const Section& s = sections_[size_t(section)];
  return CGRectMake(0, s.top, bounds().size.width, s.bottom - s.top);
}

CGRect UITableView::rectForHeaderInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return CGRectZero;
  const Section& s = sections_[size_t(section)];
  return CGRectMake(0, s.top, bounds().size.width, s.headerHeight);
}

CGRect UITableView::rectForFooterInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return CGRectZero;
  const Section& s = sections_[size_t(section)];
  return CGRectMake(0, s.bottom - s.footerHeight, bounds().size.width, s.footerHeight);
}

// An invalid path gives the zero rectangle rather than an error.
CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip) const {
  if (!validIndexPath(ip)) return CGRectZero;
  const Section& s = sections_[size_t(ip.section)];
  return CGRectMake(0, s.rowTops[size_t(ip.row)], bounds().size.width,
                    s.rowHeights[size_t(ip.row)]);
}

// Rows that merely touch the rectangle's edge do not count. The binary search relies on rowTops
// ascending.
std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(CGRect rect) const {
  std::vector<NSIndexPath> found;
  CGFloat top = rect.origin.y, bottom = CGRectGetMaxY(rect);
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& section = sections_[s];
    if (section.bottom <= top || section.top >= bottom) continue;
    // The first row ending below the rectangle's top.
    auto first = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), top);
    // The search gives the first row starting below top, so the row before it may reach into the
    // rectangle. With 44-point rows from 0 and a rectangle from 50 to 100, it finds the row at 88
    // and steps back to the one at 44; the loop then takes both.
    size_t r = first == section.rowTops.begin() ? 0 : size_t(first - section.rowTops.begin()) - 1;
    for (; r < section.rowTops.size() && section.rowTops[r] < bottom; ++r) {
      CGFloat rowTop = section.rowTops[r], rowBottom = rowTop + section.rowHeights[r];
      // The row stepped back to may end above the rectangle, for instance when top lies in the
      // footer. Rows without height are left out, so no cell is made for them.
      if (rowBottom > top && rowBottom > rowTop)
        found.push_back(NSIndexPath{int64_t(s), int64_t(r)});
    }
  }
  return found;
}

// The one-point probe can meet two rows at a boundary, so containment decides. A point beside the
// rows finds none.
std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) const {
  for (const NSIndexPath& ip : indexPathsForRowsInRect(CGRectMake(0, point.y, 1, 1))) {
    if (CGRectContainsPoint(rectForRowAtIndexPath(ip), point)) return ip;
  }
  return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) const {
  for (const auto& [ip, shown] : visible_) {
    if (shown.get() == cell) return ip;
  }
  return std::nullopt;
}

// Takes the row's cell out of visible_ and queues it for reuse if it has an identifier. With kept,
// the cell may stay a subview, and the caller must then pass the list to detachUnused(). A row
// without a cell is ignored.
void UITableView::recycle(const NSIndexPath& ip, bool tellDelegate,
                          std::vector<std::shared_ptr<UITableViewCell>>* kept) {
  auto it = visible_.find(ip);
  if (it == visible_.end()) return;
  std::shared_ptr<UITableViewCell> cell = it->second;
  visible_.erase(it);
  // An editing field leaves the window, and so stops editing, as the cell leaves.
  auto* responder = dynamic_cast<UIView*>(UIResponder::currentFirstResponder());
  if (kept && !(responder && responder->isDescendantOfView(cell.get()))) {
    kept->push_back(cell);
  } else {
    cell->removeFromSuperview();
  }
  if (tellDelegate) {
    if (auto d = delegate()) d->tableViewDidEndDisplayingCell(*this, *cell, ip);
  }
  // Queued after the delegate's callback, so that a dequeue made in there cannot hand out the cell
  // it is being told about.
  if (!cell->reuseIdentifier().empty()) reuseQueues_[cell->reuseIdentifier()].push_back(cell);
}

// Finishes what recycle() left open: a kept cell that no row took leaves the tree but stays in its
// reuse queue. One that has meanwhile moved to another parent is left alone.
void UITableView::detachUnused(const std::vector<std::shared_ptr<UITableViewCell>>& kept) {
  for (const std::shared_ptr<UITableViewCell>& cell : kept) {
    const bool shown = std::any_of(visible_.begin(), visible_.end(),
                                   [&cell](const auto& row) { return row.second == cell; });
    if (!shown && cell->superview().get() == this) cell->removeFromSuperview();
  }
}

void UITableView::recycleAll() {
  // The paths are copied first because recycle() erases from visible_.
  std::vector<NSIndexPath> shown;
  for (const auto& [ip, cell] : visible_) shown.push_back(ip);
  for (const NSIndexPath& ip : shown) recycle(ip, true);
  for (auto& [section, view] : headers_) view->removeFromSuperview();
  for (auto& [section, view] : footers_) view->removeFromSuperview();
  headers_.clear();
  footers_.clear();
}

void UITableView::showCell(const NSIndexPath& ip) {
  std::shared_ptr<UITableViewDataSource> ds = dataSource();
  if (!ds) return;
  std::shared_ptr<UITableViewCell> cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
  // The row stays empty and out of visible_, so the next tile() asks for it again.
  if (!cell) return;
  // A cell that left a row in this pass is still in the tree: it only moves, and lays out anew as
  // an inserted cell does.
  const bool moving = cell->superview().get() == this &&
                      std::none_of(visible_.begin(), visible_.end(),
                                   [&cell](const auto& row) { return row.second == cell; });
  // Recorded before the cell is inserted and the delegate is told, so lookups made from those
  // calls find it.
  visible_[ip] = cell;
  // Just above the background view if there is one, otherwise at the bottom; headers, footers and
  // the index stay on top.
  int64_t index = backgroundView && backgroundView->superview().get() == this ? 1 : 0;
  insertSubview(cell, index);
  if (moving) cell->setNeedsLayout();
  cell->setFrame(rectForRowAtIndexPath(ip));
  cell->setEditing(editing_, false);
  // A reused cell may still bear the state of its former row, so selection and editing are set
  // from the table's own records.
  cell->setSelected(selected_.count(ip) > 0, false);
  // Comes last, so that the delegate's changes to the cell are not overwritten by the steps above.
  if (auto d = delegate()) d->tableViewWillDisplayCell(*this, *cell, ip);
}

// Prefers the delegate's view and otherwise wraps the data source's title in a label. Null when
// there is neither.
std::shared_ptr<UIView> UITableView::makeSupplementary(int64_t section, bool header) {
  std::shared_ptr<UITableViewDelegate> d = delegate();
  std::shared_ptr<UIView> view = !d       ? nullptr
                                 : header ? d->tableViewViewForHeaderInSection(*this, section)
                                          : d->tableViewViewForFooterInSection(*this, section);
  if (view) return view;
  std::shared_ptr<UITableViewDataSource> ds = dataSource();
  if (!ds) return nullptr;
  auto title = header ? ds->tableViewTitleForHeaderInSection(*this, section)
                      : ds->tableViewTitleForFooterInSection(*this, section);
  if (!title) return nullptr;
  view = std::make_shared<UIView>();
  if (style_ == UITableViewStylePlain) view->backgroundColor = kPlainHeaderBackground;
  view->autoresizesSubviews = true;
  auto label = std::make_shared<UILabel>();
  label->setText(*title);
  label->font = UIFont::systemFontOfSize(kTitleFontSize);
  label->textColor = kHeaderTitleColor;
  label->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  view->addSubview(label);
  return view;
}

// Creates header and footer views as their sections come into sight and drops them when they
// leave; they are not queued for reuse as cells are.
void UITableView::placeSupplementaries(CGRect visible) {
  CGFloat width = bounds().size.width;
  for (int64_t s = 0; s < numberOfSections(); ++s) {
    const Section& section = sections_[size_t(s)];
    bool shows = section.bottom > visible.origin.y && section.top < CGRectGetMaxY(visible);
    for (bool header : {true, false}) {
      auto& views = header ? headers_ : footers_;
      CGFloat height = header ? section.headerHeight : section.footerHeight;
      auto it = views.find(s);
      if (!shows || height <= 0) {
        if (it != views.end()) {
          it->second->removeFromSuperview();
          views.erase(it);
        }
        continue;
      }
      if (it == views.end()) {
        std::shared_ptr<UIView> view = makeSupplementary(s, header);
        // The height stays reserved but empty, and the next pass asks again.
        if (!view) continue;
        it = views.emplace(s, view).first;
      }
      CGFloat y = header ? section.top : section.bottom - height;
      if (header && style_ == UITableViewStylePlain) {
        // Plain headers stay at the top while their section scrolls under them.
        CGFloat pinned = visible.origin.y + contentInset.top;
        // A 22-point header of a section from 100 to 400 without a footer sits at 200 when the
        // pinned line is at 200. At 390 it stops at 378, pushed out by the section's end. The max
        // keeps the upper bound from falling below the lower one, which std::clamp requires.
        y = std::clamp(pinned, section.top,
                       std::max(section.top, section.bottom - section.footerHeight - height));
      }
      std::shared_ptr<UIView> view = it->second;
      CGRect frame = CGRectMake(0, y, width, height);
      // Recognised by shape, one subview that is a UILabel, which is how makeSupplementary()
      // builds a title; change the two together.
      if (view->subviews().size() == 1 && dynamic_cast<UILabel*>(view->subviews()[0].get())) {
        view->subviews()[0]->setFrame(
            CGRectMake(kTitleMargin, 0, width - 2 * kTitleMargin, height));
      }
      view->setFrame(frame);
      if (view->superview().get() != this) addSubview(view);
      // Cells inserted during this pass must not cover a pinned header.
      bringSubviewToFront(view.get());
    }
  }
}

// Brings the subviews in line with the bounds, whose origin is the scroll offset. With 44-point
// rows and a height of 440, scrolling from 0 to 50 lets row 0 go and brings in rows 10 and 11, one
// of which can take row 0's cell. Rows that stay keep their cells and the data source is not asked
// about them.
void UITableView::tile() {
  CGRect visible = bounds();
  std::vector<NSIndexPath> wanted = indexPathsForRowsInRect(visible);
  std::set<NSIndexPath> wantedSet(wanted.begin(), wanted.end());
  // Collected first, since recycle() changes the map being walked.
  std::vector<NSIndexPath> leaving;
  for (const auto& [ip, cell] : visible_) {
    if (!wantedSet.count(ip)) leaving.push_back(ip);
  }
  // Cells leaving now are mostly taken again for the rows coming in: they stay in the tree until
  // then, so that their trees are not walked out of the window and back in.
  std::vector<std::shared_ptr<UITableViewCell>> kept;
  // Must come before the cells are asked for, or the queues would not yet hold the ones that just
  // left.
  for (const NSIndexPath& ip : leaving) recycle(ip, true, &kept);
  for (const NSIndexPath& ip : wanted) {
    if (!visible_.count(ip)) showCell(ip);
  }
  detachUnused(kept);
  bool separators = separatorStyle != UITableViewCellSeparatorStyleNone;
  // Rows that stayed are placed again too, because the geometry may have changed since the last
  // pass.
  for (const auto& [ip, cell] : visible_) {
    cell->setFrame(rectForRowAtIndexPath(ip));
    cell->setSeparator(separators, separatorColor);
    if (separatorInset) cell->separatorInset = *separatorInset;
  }
  if (backgroundView) {
    if (backgroundView->superview().get() != this) insertSubview(backgroundView, 0);
    // The frame follows the visible rectangle, so the background seems to stand still while rows
    // scroll.
    backgroundView->setFrame(visible);
  }
  placeSupplementaries(visible);
  placeSectionIndex(visible);
}

// A column of small titles, centred on the right edge of what is in sight.
void UITableView::placeSectionIndex(CGRect visible) {
  constexpr CGFloat kIndexWidth = 15;
  constexpr CGFloat kTitleHeight = 14;
  constexpr CGFloat kTitleFontSize = 11;
  if (sectionIndexTitles_.empty()) {
    if (sectionIndexView_) sectionIndexView_->removeFromSuperview();
    sectionIndexView_.reset();
    sectionIndexShown_.clear();
    return;
  }
  if (!sectionIndexView_) sectionIndexView_ = std::make_shared<UIView>();
  const CGFloat height = kTitleHeight * static_cast<CGFloat>(sectionIndexTitles_.size());
  // Twenty-six titles take 364 points, so in a height of 480 the column starts at 58. A column
  // taller than the view starts at 0.
  const CGFloat top = std::max<CGFloat>(0, (visible.size.height - height) / 2);
  // This runs at each scroll step, so the labels are rebuilt just when the titles or their
  // starting height differ from what is shown.
  if (sectionIndexShown_ != sectionIndexTitles_ || sectionIndexTop_ != top) {
    // A copy, because removing a view changes the list of subviews.
    const std::vector<std::shared_ptr<UIView>> old = sectionIndexView_->subviews();
    for (const std::shared_ptr<UIView>& view : old) view->removeFromSuperview();
    for (size_t i = 0; i < sectionIndexTitles_.size(); ++i) {
      auto title = std::make_shared<UILabel>(
          CGRectMake(0, top + kTitleHeight * static_cast<CGFloat>(i), kIndexWidth, kTitleHeight));
      title->setText(sectionIndexTitles_[i]);
      title->font = UIFont::boldSystemFontOfSize(kTitleFontSize);
      title->textColor = sectionIndexColor.value_or(UIColor(0, 0.48, 1, 1));
      title->textAlignment = NSTextAlignmentCenter;
      sectionIndexView_->addSubview(title);
    }
    sectionIndexShown_ = sectionIndexTitles_;
    sectionIndexTop_ = top;
  }
  sectionIndexView_->setFrame(CGRectMake(visible.origin.x + visible.size.width - kIndexWidth,
                                         visible.origin.y, kIndexWidth, visible.size.height));
  if (sectionIndexView_->superview().get() != this) addSubview(sectionIndexView_);
  bringSubviewToFront(sectionIndexView_.get());
}

// Starts over: cells go back to the queues, the selection is cleared, and geometry and rows are
// asked for anew.
void UITableView::reloadData() {
  // Data source and delegate callbacks may release the table; this holds it until the reload is
  // done.
  std::shared_ptr<UITableView> keep = sharedAs<UITableView>();
  // Set before the callbacks run, so that a layout or scroll caused by one of them does not start
  // a second load.
  loaded_ = true;
  recycleAll();
  selected_.clear();
  loadGeometry();
  tile();
}

// Reads the geometry again but keeps the cells on screen; callers recycle beforehand those that
// must be fetched anew. Selected paths that no longer exist are dropped. Inside an update block it
// does nothing, and endUpdates() makes up for it.
void UITableView::refresh() {
  if (!loaded_) return;
  if (updateDepth_ > 0) return;
  std::set<NSIndexPath> stillValid;
  loadGeometry();
  for (const NSIndexPath& ip : selected_) {
    if (validIndexPath(ip)) stillValid.insert(ip);
  }
  selected_ = std::move(stillValid);
  tile();
}

// Returns the cells, headers and footers of these sections, so that the tile() in refresh() asks
// for them again. Other sections keep their cells.
void UITableView::reloadSections(const std::vector<int64_t>& sections, UITableViewRowAnimation) {
  if (!loaded_) return;
  std::vector<NSIndexPath> concerned;
  for (const auto& [ip, cell] : visible_) {
    if (std::find(sections.begin(), sections.end(), ip.section) != sections.end()) {
      concerned.push_back(ip);
    }
  }
  for (const NSIndexPath& ip : concerned) recycle(ip, true);
  for (int64_t s : sections) {
    for (auto* views : {&headers_, &footers_}) {
      auto it = views->find(s);
      if (it == views->end()) continue;
      it->second->removeFromSuperview();
      views->erase(it);
    }
  }
  refresh();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
                                         UITableViewRowAnimation) {
  if (!loaded_) return;
  // Rows that are off screen have no cell, so for them this does nothing.
  for (const NSIndexPath& ip : indexPaths) recycle(ip, true);
  refresh();
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
                                         UITableViewRowAnimation) {
  if (!loaded_) return;
  if (updateDepth_ > 0) {
    // Paths may not be settled in the middle of a block, so no cell is renumbered. The refresh()
    // here returns at once, and the rows come back when the outermost block ends.
    recycleAll();
    refresh();
    return;
  }
  // Cells on screen stay with their rows: only the inserted rows are asked for, and the cells
  // below them move down.
  std::vector<NSIndexPath> inserted = indexPaths;
  // Ascending order makes each path count in the final numbering. Inserting rows 1 and 3 into A,
  // B, C first moves B to 2 and C to 3, then C to 4, leaving 1 and 3 free for the new rows.
  std::sort(inserted.begin(), inserted.end());
  for (const NSIndexPath& at : inserted) {
    auto moved = [&at](NSIndexPath ip) {
      if (ip.section == at.section && ip.row >= at.row) ++ip.row;
      return ip;
    };
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visible;
    // Built as a new map because keys cannot change in place. The shift keeps rows distinct, so no
    // two cells land on one path.
    for (auto& [ip, cell] : visible_) visible.emplace(moved(ip), std::move(cell));
    visible_ = std::move(visible);
    std::set<NSIndexPath> selected;
    for (const NSIndexPath& ip : selected_) selected.insert(moved(ip));
    selected_ = std::move(selected);
  }
  refresh();
}

// The paths are not used: the cells on screen are all recycled and the rows in sight asked for
// again.
void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>&, UITableViewRowAnimation) {
  if (!loaded_) return;
  recycleAll();
  refresh();
}

// Starts over with recycled cells, as a deletion does, instead of renumbering sections; the
// numbers given are not used.
void UITableView::insertSections(const std::vector<int64_t>&, UITableViewRowAnimation) {
  if (!loaded_) return;
  recycleAll();
  refresh();
}

void UITableView::deleteSections(const std::vector<int64_t>&, UITableViewRowAnimation) {
  if (!loaded_) return;
  recycleAll();
  refresh();
}

void UITableView::beginUpdates() { ++updateDepth_; }

// Blocks nest, and just the outermost end refreshes. A call without a matching begin leaves the
// depth at 0 and still refreshes.
void UITableView::endUpdates() {
  if (updateDepth_ > 0) --updateDepth_;
  if (updateDepth_ == 0) refresh();
}

// Lays out first, so that pending changes are included, and returns the cells in the order of
// their paths.
std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<UITableViewCell>> cells;
  for (const auto& [ip, cell] : visible_) cells.push_back(cell);
  return cells;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  std::vector<NSIndexPath> paths;
  for (const auto& [ip, cell] : visible_) paths.push_back(ip);
  return paths;
}

// Null for a row that is not on screen, even if it exists.
std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& ip) {
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(int64_t section) {
  layoutIfNeeded();
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<UIView> UITableView::footerViewForSection(int64_t section) {
  layoutIfNeeded();
  auto it = footers_.find(section);
  return it == footers_.end() ? nullptr : it->second;
}

// For a row from 440 to 484 in a 480-point view without insets, top gives offset 440, middle 222
// and bottom 4, before the clamp.
void UITableView::scrollToRowAtIndexPath(const NSIndexPath& ip, UITableViewScrollPosition position,
                                         bool animated) {
  // The path can be checked and placed just after the geometry has been loaded.
  if (!loaded_) reloadData();
  if (!validIndexPath(ip)) return;
  CGRect row = rectForRowAtIndexPath(ip);
  CGFloat height = bounds().size.height;
  CGPoint offset = contentOffset();
  switch (position) {
    case UITableViewScrollPositionTop:
      offset.y = row.origin.y - contentInset.top;
      break;
    case UITableViewScrollPositionMiddle:
      offset.y = CGRectGetMidY(row) - height / 2;
      break;
    case UITableViewScrollPositionBottom:
      offset.y = CGRectGetMaxY(row) - height + contentInset.bottom;
      break;
    // Moves as little as possible: a row already in full view between the insets leaves the offset
    // as it is.
    default:
      if (row.origin.y < offset.y + contentInset.top) {
        offset.y = row.origin.y - contentInset.top;
      } else if (CGRectGetMaxY(row) > offset.y + height - contentInset.bottom) {
        offset.y = CGRectGetMaxY(row) - height + contentInset.bottom;
      }
  }
  // Rows near the end cannot reach the top, since the offset stops at the scroll limits.
  offset.y = std::clamp(offset.y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset(offset, animated);
}

// With several rows selected, this is the first in path order, not the latest chosen.
std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *selected_.begin();
}

std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const {
  return std::vector<NSIndexPath>(selected_.begin(), selected_.end());
}

// Selection by the program, which sends the delegate no selection callbacks. No path clears the
// selection, even when several rows may be selected.
void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> ip, bool animated,
                                       UITableViewScrollPosition position) {
  if (!allowsMultipleSelection || !ip) {
    // Walks a copy, as deselecting erases from selected_.
    for (const NSIndexPath& old : std::vector<NSIndexPath>(selected_.begin(), selected_.end())) {
      deselectRowAtIndexPath(old, animated);
    }
  }
  if (!ip || !validIndexPath(*ip)) return;
  selected_.insert(*ip);
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true, animated);
  if (position != UITableViewScrollPositionNone) scrollToRowAtIndexPath(*ip, position, animated);
}

// A row off screen just loses its entry; showCell() reads selected_ when its cell next appears.
void UITableView::deselectRowAtIndexPath(const NSIndexPath& ip, bool animated) {
  selected_.erase(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

void UITableView::setEditing(bool editing, bool animated) {
  // Stored as well as passed on, because cells shown later take it in showCell().
  editing_ = editing;
  for (const auto& [ip, cell] : visible_) cell->setEditing(editing, animated);
}

void UITableView::layoutSubviews() {
  if (!loaded_) {
    reloadData();
    return;
  }
  // A new width can change the heights that the delegate gives, so they are asked for again; a
  // change of height alone just needs tiling.
  if (contentSize.width != bounds().size.width) loadGeometry();
  tile();
}

// Tiles at once rather than at the next layout, so that rows are there as soon as the offset
// moves.
void UITableView::contentOffsetDidChange() {
  if (loaded_) tile();
}

// What a tap on a row does, with the delegate's say at each stage. False means that nothing was
// selected or deselected: selection is off, the row is not on screen, or the delegate refused.
bool UITableView::userSelectRow(const NSIndexPath& ip) {
  layoutIfNeeded();
  if (!allowsSelection || (editing_ && !allowsSelectionDuringEditing)) return false;
  if (!visible_.count(ip)) return false;
  std::shared_ptr<UITableView> keep = sharedAs<UITableView>();
  std::shared_ptr<UITableViewDelegate> d = delegate();
  if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, ip)) return false;
  // The delegate may answer with a different row, or with none to refuse; the answer is checked
  // because it can name a row that does not exist.
  std::optional<NSIndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
  if (!target || !validIndexPath(*target)) return false;
  // With multiple selection, a tap on a selected row takes the selection away, and that counts as
  // success.
  if (allowsMultipleSelection && selected_.count(*target)) {
    deselectRowAtIndexPath(*target, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *target);
    return true;
  }
  if (!allowsMultipleSelection) {
    for (const NSIndexPath& old : std::vector<NSIndexPath>(selected_.begin(), selected_.end())) {
      // A row that is already selected stays so, without a did-deselect, but did-select is still
      // sent for it below.
      if (old == *target) continue;
      deselectRowAtIndexPath(old, false);
      if (d) d->tableViewDidDeselectRowAtIndexPath(*this, old);
    }
  }
  selected_.insert(*target);
  // Looked up afresh, as the callbacks above may have scrolled or reloaded the table. The target
  // may also be off screen and have no cell.
  if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelected(true, false);
  if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
  return true;
}

// Gives the title of the confirmation button once the deletion has been committed, or nothing if
// the row is not on screen, may not be edited or has another editing style.
std::optional<std::string> UITableView::userSwipeToDelete(const NSIndexPath& ip) {
  layoutIfNeeded();
  if (!visible_.count(ip)) return std::nullopt;
  std::shared_ptr<UITableView> keep = sharedAs<UITableView>();
  std::shared_ptr<UITableViewDataSource> ds = dataSource();
  if (!ds || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return std::nullopt;
  std::shared_ptr<UITableViewDelegate> d = delegate();
  UITableViewCellEditingStyle style =
      d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyleDelete;
  if (style != UITableViewCellEditingStyleDelete) return std::nullopt;
  // Fetched before the commit, after which the path may stand for another row or for none.
  std::string title =
      d ? d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "Delete";
  ds->tableViewCommitEditingStyle(*this, UITableViewCellEditingStyleDelete, ip);
  return title;
}
