#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UICollectionViewLayout.h"
#include "platform/uikit/UIScrollView.h"

class UICollectionView;

namespace platform::uikit {
class TestUser;
}

// Gives a collection view its items. Methods whose selector starts with the view add the next
// keyword (collectionView:numberOfItemsInSection: -> collectionViewNumberOfItemsInSection).
class UICollectionViewDataSource {
 public:
  virtual ~UICollectionViewDataSource() = default;
  virtual int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView,
                                                       int64_t section) = 0;
  virtual std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& collectionView, const NSIndexPath& indexPath) = 0;
  virtual int64_t numberOfSectionsInCollectionView(UICollectionView& /*collectionView*/) {
    return 1;
  }
  virtual std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
      UICollectionView& /*collectionView*/, const std::string& /*kind*/,
      const NSIndexPath& /*indexPath*/) {
    return nullptr;
  }
};

class UICollectionViewDelegateFlowLayout;

// Hears selections and display of items. Optional methods.
class UICollectionViewDelegate : public virtual UIScrollViewDelegate {
 public:
  // This delegate as a flow layout's, or null: a flow layout asks on every pass without a type
  // search.
  virtual UICollectionViewDelegateFlowLayout* asFlowLayoutDelegate() { return nullptr; }
  virtual bool collectionViewShouldSelectItemAtIndexPath(UICollectionView& /*collectionView*/,
                                                         const NSIndexPath& /*indexPath*/) {
    return true;
  }
  virtual void collectionViewDidSelectItemAtIndexPath(UICollectionView& /*collectionView*/,
                                                      const NSIndexPath& /*indexPath*/) {}
  virtual void collectionViewDidDeselectItemAtIndexPath(UICollectionView& /*collectionView*/,
                                                        const NSIndexPath& /*indexPath*/) {}
  virtual void collectionViewWillDisplayCell(UICollectionView& /*collectionView*/,
                                             UICollectionViewCell& /*cell*/,
                                             const NSIndexPath& /*indexPath*/) {}
  virtual void collectionViewDidEndDisplayingCell(UICollectionView& /*collectionView*/,
                                                  UICollectionViewCell& /*cell*/,
                                                  const NSIndexPath& /*indexPath*/) {}
};

class UICollectionViewLayout;

// Sizes for a flow layout, per item or section; an empty answer keeps the layout's own value.
class UICollectionViewDelegateFlowLayout : public virtual UICollectionViewDelegate {
 public:
  UICollectionViewDelegateFlowLayout* asFlowLayoutDelegate() final { return this; }
  virtual std::optional<CGSize> collectionViewSizeForItemAtIndexPath(
      UICollectionView& /*collectionView*/, UICollectionViewLayout& /*layout*/,
      const NSIndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<UIEdgeInsets> collectionViewInsetForSectionAtIndex(
      UICollectionView& /*collectionView*/, UICollectionViewLayout& /*layout*/,
      int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<CGFloat> collectionViewMinimumLineSpacingForSectionAtIndex(
      UICollectionView& /*collectionView*/, UICollectionViewLayout& /*layout*/,
      int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<CGFloat> collectionViewMinimumInteritemSpacingForSectionAtIndex(
      UICollectionView& /*collectionView*/, UICollectionViewLayout& /*layout*/,
      int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<CGSize> collectionViewReferenceSizeForHeaderInSection(
      UICollectionView& /*collectionView*/, UICollectionViewLayout& /*layout*/,
      int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<CGSize> collectionViewReferenceSizeForFooterInSection(
      UICollectionView& /*collectionView*/, UICollectionViewLayout& /*layout*/,
      int64_t /*section*/) {
    return std::nullopt;
  }
};

enum UICollectionViewScrollPosition : unsigned {
  UICollectionViewScrollPositionNone = 0,
  UICollectionViewScrollPositionTop = 1 << 0,
  UICollectionViewScrollPositionCenteredVertically = 1 << 1,
  UICollectionViewScrollPositionBottom = 1 << 2,
  UICollectionViewScrollPositionLeft = 1 << 3,
  UICollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  UICollectionViewScrollPositionRight = 1 << 5,
};

// Items in sections placed by a layout (usually a flow layout). Like a table view, loading asks
// for the counts and then only for the cells (and headers, footers) visible at the current
// offset; items leaving the view go to the reuse queue of their identifier. Selection comes from
// the user (platform::uikit::TestUser). Main thread only.
class UICollectionView : public UIScrollView {
 public:
  UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout);
  ~UICollectionView() override;

  std::shared_ptr<UICollectionViewLayout> collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout);
  std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource);
  std::shared_ptr<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UICollectionViewDelegate> delegate);

  bool allowsSelection = true;
  bool allowsMultipleSelection = false;
  std::shared_ptr<UIView> backgroundView;

  // Reuse. Registered identifiers always yield a view; an unregistered one yields null.
  template <class Cell>
  void registerClass(const std::string& identifier) {
    registerCellFactory(identifier, [] { return std::make_shared<Cell>(CGRectZero); });
  }
  void registerCellFactory(const std::string& identifier,
                           std::function<std::shared_ptr<UICollectionViewCell>()> factory);
  std::shared_ptr<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(
      const std::string& identifier, const NSIndexPath& indexPath);
  template <class View>
  void registerClassForSupplementaryViewOfKind(const std::string& kind,
                                               const std::string& identifier) {
    registerSupplementaryFactory(kind, identifier,
                                 [] { return std::make_shared<View>(CGRectZero); });
  }
  void registerSupplementaryFactory(
      const std::string& kind, const std::string& identifier,
      std::function<std::shared_ptr<UICollectionReusableView>()> factory);
  std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKind(
      const std::string& kind, const std::string& identifier, const NSIndexPath& indexPath);

  void reloadData();
  void reloadSections(const std::vector<int64_t>& sections);
  void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void insertSections(const std::vector<int64_t>& sections);
  void deleteSections(const std::vector<int64_t>& sections);
  // Runs the updates, refreshes once, then the completion (finished) on the next run-loop pass.
  void performBatchUpdates(const std::function<void()>& updates,
                           std::function<void(bool)> completion);

  // From the last load.
  int64_t numberOfSections() const { return int64_t(counts_.size()); }
  int64_t numberOfItemsInSection(int64_t section) const;

  // The items on screen now (laid out first), in order.
  std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleItems();
  std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(const NSIndexPath& indexPath);
  std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell* cell) const;
  std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point) const;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const;
  // The header or footer view of a visible section, else null.
  std::shared_ptr<UICollectionReusableView> supplementaryViewForElementKind(
      const std::string& kind, const NSIndexPath& indexPath);
  void scrollToItemAtIndexPath(const NSIndexPath& indexPath, unsigned scrollPosition,
                               bool animated);

  std::vector<NSIndexPath> indexPathsForSelectedItems() const;
  void selectItemAtIndexPath(std::optional<NSIndexPath> indexPath, bool animated,
                             unsigned scrollPosition);
  void deselectItemAtIndexPath(const NSIndexPath& indexPath, bool animated);

  // UIView
  void layoutSubviews() override;

 protected:
  void contentOffsetDidChange() override;

 private:
  friend class platform::uikit::TestUser;
  using SupplementaryKey = std::pair<std::string, NSIndexPath>;

  void loadCounts();
  void refresh();
  void tile();
  void recycleCell(const NSIndexPath& indexPath);
  void recycleAll();
  bool validIndexPath(const NSIndexPath& indexPath) const;
  bool userSelectItem(const NSIndexPath& indexPath);

  std::shared_ptr<UICollectionViewLayout> layout_;
  std::weak_ptr<UICollectionViewDataSource> dataSource_;
  std::weak_ptr<UICollectionViewDelegate> delegate_;
  std::vector<int64_t> counts_;
  bool loaded_ = false;
  int updateDepth_ = 0;
  std::map<std::string, std::function<std::shared_ptr<UICollectionViewCell>()>> cellFactories_;
  std::map<std::string, std::function<std::shared_ptr<UICollectionReusableView>()>>
      supplementaryFactories_;
  std::map<std::string, std::vector<std::shared_ptr<UICollectionReusableView>>> reuseQueues_;
  std::map<NSIndexPath, std::shared_ptr<UICollectionViewCell>> visible_;
  std::map<SupplementaryKey, std::shared_ptr<UICollectionReusableView>> supplementaries_;
  std::set<NSIndexPath> selected_;
};
