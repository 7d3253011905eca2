/*
 * Shows the items that a layout places within the current bounds, asking the data source for views
 * as they come into range and queuing those that leave for reuse. A load recycles what is shown,
 * reads the counts, prepares the layout and then tiles; scrolling only tiles again, and later
 * layout passes prepare the layout first. Cells and supplementary views share one set of reuse
 * queues, while the selection is kept by index path, apart from the cells, so it outlasts their
 * recycling. Delegate and data source calls run in the middle of these steps, so the order of map
 * changes and callbacks matters.
 */
#include "platform/uikit/UICollectionView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace {

// Builds the queue key of a supplementary view. Kind "header" with identifier "a" gives
// "header\na", so it does not share a queue with cells registered as "a".
std::string supplementaryQueue(const std::string& kind, const std::string& identifier) {
  return kind + "\n" + identifier;
}

}  // namespace

UICollectionView::UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout)
    : UIScrollView(frame) {
  backgroundColor = UIColor::blackColor();
  setCollectionViewLayout(std::move(layout));
}

UICollectionView::~UICollectionView() {
  // The layout is shared and may outlive this view, so its pointer back is cleared. The check
  // leaves it alone when the layout has since been attached to another view.
  if (layout_ && layout_->collectionView() == this) layout_->setCollectionView(nullptr);
}

// The old layout is detached before the new one is attached, so passing the current layout again
// still ends with it attached. Before the first load there is nothing to refresh; the first layout
// pass will load with whichever layout is set by then.
void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout) {
  if (layout_ && layout_->collectionView() == this) layout_->setCollectionView(nullptr);
  layout_ = std::move(layout);
  if (layout_) layout_->setCollectionView(this);
  if (loaded_) refresh();
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
}

// The same object serves as the scroll view's delegate, so scroll events and item events reach one
// receiver. An empty or expired pointer clears the base's delegate too.
void UICollectionView::setDelegate(std::weak_ptr<UICollectionViewDelegate> delegate) {
  std::shared_ptr<UICollectionViewDelegate> d = delegate.lock();
  delegate_ = std::move(delegate);
  if (d) {
    UIScrollView::setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(std::move(d)));
  } else {
    UIScrollView::setDelegate({});
  }
}

// Registering an identifier again replaces its factory, but cells already queued under it are
// still handed out first.
void UICollectionView::registerCellFactory(
    const std::string& identifier, std::function<std::shared_ptr<UICollectionViewCell>()> factory) {
  cellFactories_.insert_or_assign(identifier, std::move(factory));
}

void UICollectionView::registerSupplementaryFactory(
    const std::string& kind, const std::string& identifier,
    std::function<std::shared_ptr<UICollectionReusableView>()> factory) {
  supplementaryFactories_[supplementaryQueue(kind, identifier)] = std::move(factory);
}

// Takes the most recently queued cell, or makes one when the queue is empty. Only a reused cell
// gets prepareForReuse. The index path plays no part in the choice.
std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const NSIndexPath&) {
  auto& queue = reuseQueues_[identifier];
  while (!queue.empty()) {
    auto cell = std::dynamic_pointer_cast<UICollectionViewCell>(queue.back());
    queue.pop_back();
    // The queues hold the common base type, so an entry that is not a cell is discarded and the
    // search goes on.
    if (!cell) continue;
    cell->prepareForReuse();
    return cell;
  }
  auto factory = cellFactories_.find(identifier);
  if (factory == cellFactories_.end() || !factory->second) return nullptr;
  std::shared_ptr<UICollectionViewCell> cell = factory->second();
  // recycleCell files a cell by this identifier; without it the cell would be dropped on leaving
  // the screen.
  cell->setReuseIdentifier(identifier);
  return cell;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& identifier, const NSIndexPath&) {
  std::string key = supplementaryQueue(kind, identifier);
  auto& queue = reuseQueues_[key];
  if (!queue.empty()) {
    std::shared_ptr<UICollectionReusableView> view = queue.back();
    queue.pop_back();
    view->prepareForReuse();
    return view;
  }
  auto factory = supplementaryFactories_.find(key);
  if (factory == supplementaryFactories_.end() || !factory->second) return nullptr;
  std::shared_ptr<UICollectionReusableView> view = factory->second();
  // The view carries the combined key, not the plain identifier, so tile and recycleAll can push
  // it straight back to the queue searched here.
  view->setReuseIdentifier(key);
  return view;
}

int64_t UICollectionView::numberOfItemsInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return counts_[size_t(section)];
}

// Checks against the counts of the last load, so before the first load no path is valid.
bool UICollectionView::validIndexPath(const NSIndexPath& ip) const {
  return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
         ip.row < numberOfItemsInSection(ip.section);
}

// Negative answers from the data source count as zero. The counts are complete before the layout
// is prepared, so a layout that asks this view for them gets the new ones.
void UICollectionView::loadCounts() {
  counts_.clear();
  std::shared_ptr<UICollectionViewDataSource> ds = dataSource();
  if (!ds) return;
  int64_t sections = std::max<int64_t>(0, ds->numberOfSectionsInCollectionView(*this));
  for (int64_t s = 0; s < sections; ++s) {
    counts_.push_back(std::max<int64_t>(0, ds->collectionViewNumberOfItemsInSection(*this, s)));
  }
  if (layout_) {
    layout_->prepareLayout();
    contentSize = layout_->collectionViewContentSize();
  } else {
    contentSize = CGSizeZero;
  }
}

// The path must not refer to the key inside visible_, since that entry is erased before the path
// is passed to the delegate; callers pass copies. The cell joins its queue only after the delegate
// call, so a dequeue made during that call cannot return it.
void UICollectionView::recycleCell(const NSIndexPath& ip) {
  auto it = visible_.find(ip);
  if (it == visible_.end()) return;
  std::shared_ptr<UICollectionViewCell> cell = it->second;
  visible_.erase(it);
  cell->removeFromSuperview();
  if (auto d = delegate()) d->collectionViewDidEndDisplayingCell(*this, *cell, ip);
  if (!cell->reuseIdentifier().empty()) reuseQueues_[cell->reuseIdentifier()].push_back(cell);
}

void UICollectionView::recycleAll() {
  // The paths are copied first because recycleCell erases from the map being walked.
  std::vector<NSIndexPath> shown;
  for (const auto& [ip, cell] : visible_) shown.push_back(ip);
  for (const NSIndexPath& ip : shown) recycleCell(ip);
  for (auto& [key, view] : supplementaries_) {
    view->removeFromSuperview();
    if (!view->reuseIdentifier().empty()) reuseQueues_[view->reuseIdentifier()].push_back(view);
  }
  supplementaries_.clear();
}

// Matches the shown views to what the layout wants in the bounds: views no longer wanted go first,
// then missing ones are requested, and all that remain get their current attributes.
void UICollectionView::tile() {
  if (!layout_) return;
  CGRect visible = bounds();
  std::vector<UICollectionViewLayoutAttributes> wanted =
      layout_->layoutAttributesForElementsInRect(visible);
  // Nothing shown and nothing to show (an empty list).
  if (wanted.empty() && visible_.empty() && supplementaries_.empty() && !backgroundView) return;
  std::set<NSIndexPath> wantedCells;
  std::set<SupplementaryKey> wantedSupplementaries;
  for (const auto& a : wanted) {
    if (a.representedElementCategory == UICollectionElementCategoryCell) {
      wantedCells.insert(a.indexPath);
    } else {
      wantedSupplementaries.insert({a.representedElementKind, a.indexPath});
    }
  }
  // Leaving cells are recycled before new ones are requested, so a row scrolling off can supply
  // the cell for the row scrolling on.
  std::vector<NSIndexPath> leaving;
  for (const auto& [ip, cell] : visible_) {
    if (!wantedCells.count(ip)) leaving.push_back(ip);
  }
  for (const NSIndexPath& ip : leaving) recycleCell(ip);
  for (auto it = supplementaries_.begin(); it != supplementaries_.end();) {
    if (wantedSupplementaries.count(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    if (!it->second->reuseIdentifier().empty()) {
      reuseQueues_[it->second->reuseIdentifier()].push_back(it->second);
    }
    it = supplementaries_.erase(it);
  }

  std::shared_ptr<UICollectionViewDataSource> ds = dataSource();
  if (backgroundView) {
    // Index 0 puts the background behind the cells and supplementary views. It is inserted only
    // when not already a subview, but its frame is updated on each pass.
    if (backgroundView->superview().get() != this) insertSubview(backgroundView, 0);
    backgroundView->setFrame(visible);
  }
  for (const auto& a : wanted) {
    if (a.representedElementCategory == UICollectionElementCategoryCell) {
      auto it = visible_.find(a.indexPath);
      if (it == visible_.end()) {
        // Without a data source nothing new can be shown, but cells already on screen are still
        // moved below.
        if (!ds) continue;
        std::shared_ptr<UICollectionViewCell> cell =
            ds->collectionViewCellForItemAtIndexPath(*this, a.indexPath);
        // A null cell leaves no entry in visible_, so the item is asked for again on the next
        // pass.
        if (!cell) continue;
        it = visible_.emplace(a.indexPath, cell).first;
        cell->setFrame(a.frame);
        // The selection lives in selected_, so a cell coming on screen, fresh or reused, has to be
        // told its state before the delegate hears of it.
        cell->setSelected(selected_.count(a.indexPath) > 0);
        addSubview(cell);
        if (auto d = delegate()) d->collectionViewWillDisplayCell(*this, *cell, a.indexPath);
      }
      it->second->setFrame(a.frame);
      it->second->applyLayoutAttributes(a);
      continue;
    }
    // The kind is part of the key, so a header and a footer with the same index path can be shown
    // together.
    SupplementaryKey key{a.representedElementKind, a.indexPath};
    auto it = supplementaries_.find(key);
    if (it == supplementaries_.end()) {
      if (!ds) continue;
      std::shared_ptr<UICollectionReusableView> view =
          ds->collectionViewViewForSupplementaryElementOfKind(*this, a.representedElementKind,
                                                              a.indexPath);
      if (!view) continue;
      it = supplementaries_.emplace(key, view).first;
      addSubview(view);
    }
    it->second->setFrame(a.frame);
    it->second->applyLayoutAttributes(a);
  }
}

void UICollectionView::reloadData() {
  // Holds the view, where it is shared, until the reload ends, in case a callback releases the
  // last outside reference.
  std::shared_ptr<UIResponder> keep = weak_from_this().lock();
  // Set before any callback runs, so a layout pass started from one does not begin another full
  // load.
  loaded_ = true;
  recycleAll();
  selected_.clear();
  loadCounts();
  tile();
}

// Reloads like reloadData but keeps the selected paths that still exist. If section 0 shrinks from
// 5 items to 3, a selected row 1 stays and a selected row 4 is dropped. Does nothing before the
// first load or inside a batch.
void UICollectionView::refresh() {
  if (!loaded_ || updateDepth_ > 0) return;
  recycleAll();
  loadCounts();
  std::set<NSIndexPath> stillValid;
  for (const NSIndexPath& ip : selected_) {
    if (validIndexPath(ip)) stillValid.insert(ip);
  }
  selected_ = std::move(stillValid);
  tile();
}

// This and the next five ignore their arguments and reload everything, so the data source must
// already hold the changed data when they are called outside a batch.
void UICollectionView::reloadSections(const std::vector<int64_t>&) { refresh(); }
void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>&) { refresh(); }
void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>&) { refresh(); }
void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>&) { refresh(); }
void UICollectionView::insertSections(const std::vector<int64_t>&) { refresh(); }
void UICollectionView::deleteSections(const std::vector<int64_t>&) { refresh(); }

void UICollectionView::performBatchUpdates(const std::function<void()>& updates,
                                           std::function<void(bool)> completion) {
  // A depth rather than a flag lets batches nest: an inner batch brings it from 2 back to 1, its
  // refresh returns at once, and only the outermost one reloads.
  ++updateDepth_;
  if (updates) updates();
  --updateDepth_;
  refresh();
  if (completion) {
    platform::RunLoop::main().post([completion = std::move(completion)] { completion(true); });
  }
}

// The layout pass can trigger the first load, so this may call the data source and delegate.
std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<UICollectionViewCell>> cells;
  for (const auto& [ip, cell] : visible_) cells.push_back(cell);
  return cells;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() {
  layoutIfNeeded();
  std::vector<NSIndexPath> paths;
  for (const auto& [ip, cell] : visible_) paths.push_back(ip);
  return paths;
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(
    const NSIndexPath& ip) {
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

// Compares by identity and runs no layout pass, so it answers from the last tiling; a recycled
// cell has no path.
std::optional<NSIndexPath> UICollectionView::indexPathForCell(
    const UICollectionViewCell* cell) const {
  for (const auto& [ip, shown] : visible_) {
    if (shown.get() == cell) return ip;
  }
  return std::nullopt;
}

// Asks the layout rather than the shown cells, so an item off screen can be found too. The frame
// is checked again because the 1 by 1 query is wider than the point: at x = 10 it could also
// return an item starting at 10.5.
std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) const {
  if (!layout_) return std::nullopt;
  for (const auto& a :
       layout_->layoutAttributesForElementsInRect(CGRectMake(point.x, point.y, 1, 1))) {
    if (a.representedElementCategory == UICollectionElementCategoryCell &&
        CGRectContainsPoint(a.frame, point)) {
      return a.indexPath;
    }
  }
  return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionView::layoutAttributesForItemAtIndexPath(const NSIndexPath& ip) const {
  return layout_ ? layout_->layoutAttributesForItemAtIndexPath(ip) : std::nullopt;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::supplementaryViewForElementKind(
    const std::string& kind, const NSIndexPath& ip) {
  layoutIfNeeded();
  auto it = supplementaries_.find({kind, ip});
  return it == supplementaries_.end() ? nullptr : it->second;
}

// Position flags for the two axes can be combined, and an axis without a flag keeps its offset.
// For an item at y 500, 100 high, in a view 400 high, top gives 500, centred 550 - 200 = 350 and
// bottom 600 - 400 = 200.
void UICollectionView::scrollToItemAtIndexPath(const NSIndexPath& ip, unsigned position,
                                               bool animated) {
  // Loads first so that the layout has been prepared for the current items before it is asked for
  // a frame.
  if (!loaded_) reloadData();
  auto attributes = layoutAttributesForItemAtIndexPath(ip);
  if (!attributes) return;
  CGRect item = attributes->frame;
  CGSize size = bounds().size;
  CGPoint offset = contentOffset();
  if (position & UICollectionViewScrollPositionTop) offset.y = item.origin.y;
  if (position & UICollectionViewScrollPositionCenteredVertically) {
    offset.y = CGRectGetMidY(item) - size.height / 2;
  }
  if (position & UICollectionViewScrollPositionBottom) offset.y = CGRectGetMaxY(item) - size.height;
  if (position & UICollectionViewScrollPositionLeft) offset.x = item.origin.x;
  if (position & UICollectionViewScrollPositionCenteredHorizontally) {
    offset.x = CGRectGetMidX(item) - size.width / 2;
  }
  if (position & UICollectionViewScrollPositionRight) offset.x = CGRectGetMaxX(item) - size.width;
  if (position == UICollectionViewScrollPositionNone) {
    scrollRectToVisible(item, animated);
    return;
  }
  // Keeps items near an end from scrolling past the content; std::clamp requires each minimum to
  // be no greater than its maximum.
  CGPoint minimum = minimumContentOffset(), maximum = maximumContentOffset();
  offset.x = std::clamp(offset.x, minimum.x, maximum.x);
  offset.y = std::clamp(offset.y, minimum.y, maximum.y);
  setContentOffset(offset, animated);
}

std::vector<NSIndexPath> UICollectionView::indexPathsForSelectedItems() const {
  return std::vector<NSIndexPath>(selected_.begin(), selected_.end());
}

// Selects from code, without the delegate's selection calls that userSelectItem makes. A null path
// clears the selection even when multiple selection is on. The item need not be on screen: tile
// applies the state when its cell appears.
void UICollectionView::selectItemAtIndexPath(std::optional<NSIndexPath> ip, bool animated,
                                             unsigned position) {
  if (!allowsMultipleSelection || !ip) {
    // Walks a copy, since each deselection erases from selected_.
    for (const NSIndexPath& old : std::vector<NSIndexPath>(selected_.begin(), selected_.end())) {
      deselectItemAtIndexPath(old, animated);
    }
  }
  if (!ip || !validIndexPath(*ip)) return;
  selected_.insert(*ip);
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true);
  if (position != UICollectionViewScrollPositionNone)
    scrollToItemAtIndexPath(*ip, position, animated);
}

// The path must not refer to an element of selected_, because it is used again after that element
// is erased.
void UICollectionView::deselectItemAtIndexPath(const NSIndexPath& ip, bool) {
  selected_.erase(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
}

// The first pass does the full load. Later ones keep the counts and the shown cells, and only
// place them anew.
void UICollectionView::layoutSubviews() {
  if (!loaded_) {
    reloadData();
    return;
  }
  if (layout_) {
    // The layout follows the view's size.
    layout_->prepareLayout();
    contentSize = layout_->collectionViewContentSize();
  }
  tile();
}

// Before the first load an offset change is ignored; the load will tile at the offset it finds.
void UICollectionView::contentOffsetDidChange() {
  if (loaded_) tile();
}

// Acts as a tap and returns whether it took effect: an item off screen, or one the delegate
// declines, gives false. With multiple selection a tap on a selected item deselects it; with
// single selection that item stays selected and is reported again.
bool UICollectionView::userSelectItem(const NSIndexPath& ip) {
  layoutIfNeeded();
  if (!allowsSelection || !visible_.count(ip)) return false;
  std::shared_ptr<UIResponder> keep = weak_from_this().lock();
  std::shared_ptr<UICollectionViewDelegate> d = delegate();
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, ip)) return false;
  if (allowsMultipleSelection && selected_.count(ip)) {
    deselectItemAtIndexPath(ip, false);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, ip);
    return true;
  }
  if (!allowsMultipleSelection) {
    // The previous items are deselected and reported before the new one is added, so the delegate
    // hears the deselections first.
    for (const NSIndexPath& old : std::vector<NSIndexPath>(selected_.begin(), selected_.end())) {
      if (old == ip) continue;
      deselectItemAtIndexPath(old, false);
      if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, old);
    }
  }
  selected_.insert(ip);
  // Looked up afresh, because the delegate calls above may have changed which cells are shown.
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
  if (d) d->collectionViewDidSelectItemAtIndexPath(*this, ip);
  return true;
}
