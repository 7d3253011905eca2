/*
 * Computes the frames of a collection view's items, headers and footers in one pass and answers
 * queries from the stored result. prepareLayout walks the sections with a running `along`
 * position, gathers items into a line until the next one would not fit, then places the whole
 * line. The queries and the content size read what the last prepareLayout stored, so a changed
 * property or item count shows only after it runs again.
 */
#include "platform/uikit/UICollectionViewFlowLayout.h"

#include <algorithm>

#include "platform/uikit/UICollectionView.h"

namespace {

// Flow geometry in "along" (the scrolling direction) and "across" coordinates, so that one
// algorithm serves both directions.
struct Box {
  CGFloat across = 0;
  CGFloat along = 0;
  CGFloat acrossSize = 0;
  CGFloat alongSize = 0;
};

// Box{0, 100, 375, 40} becomes (0, 100, 375, 40) when scrolling vertically and (100, 0, 40, 375)
// horizontally.
CGRect toRect(const Box& box, bool vertical) {
  return vertical ? CGRectMake(box.across, box.along, box.acrossSize, box.alongSize)
                  : CGRectMake(box.along, box.across, box.alongSize, box.acrossSize);
}

}  // namespace

void UICollectionViewFlowLayout::prepareLayout() {
  // Cleared before the early return, so a layout without a collection view reports no elements and
  // a zero size.
  items_.clear();
  supplementaries_.clear();
  contentSize_ = CGSizeZero;
  UICollectionView* view = collectionView();
  if (!view) return;
  bool vertical = scrollDirection == UICollectionViewScrollDirectionVertical;
  const std::shared_ptr<UICollectionViewDelegate> delegate = view->delegate();
  UICollectionViewDelegateFlowLayout* flow = delegate ? delegate->asFlowLayoutDelegate() : nullptr;
  CGSize bounds = view->bounds().size;
  CGFloat extent = vertical ? bounds.width : bounds.height;
  CGFloat along = 0;

  for (int64_t s = 0; s < view->numberOfSections(); ++s) {
    UIEdgeInsets inset = sectionInset;
    CGFloat lineSpacing = minimumLineSpacing, itemSpacing = minimumInteritemSpacing;
    CGSize header = headerReferenceSize, footer = footerReferenceSize;
    if (flow) {
      // A nullopt keeps the layout's property, so a delegate can override single values for single
      // sections.
      inset = flow->collectionViewInsetForSectionAtIndex(*view, *this, s).value_or(inset);
      lineSpacing = flow->collectionViewMinimumLineSpacingForSectionAtIndex(*view, *this, s)
                        .value_or(lineSpacing);
      itemSpacing = flow->collectionViewMinimumInteritemSpacingForSectionAtIndex(*view, *this, s)
                        .value_or(itemSpacing);
      header =
          flow->collectionViewReferenceSizeForHeaderInSection(*view, *this, s).value_or(header);
      footer =
          flow->collectionViewReferenceSizeForFooterInSection(*view, *this, s).value_or(footer);
    }
    CGFloat leadInset = vertical ? inset.top : inset.left;
    CGFloat trailInset = vertical ? inset.bottom : inset.right;
    CGFloat startInset = vertical ? inset.left : inset.top;
    CGFloat available = extent - startInset - (vertical ? inset.right : inset.bottom);

    // Advances the shared `along`, so the place of the call in the section's sequence decides
    // where the view lands. Only the size in the scrolling direction counts: the view spans the
    // whole extent, ignoring the insets, and one without thickness gets no attributes at all.
    auto addSupplementary = [&](const char* kind, CGSize size) {
      CGFloat thickness = vertical ? size.height : size.width;
      if (thickness <= 0) return;
      UICollectionViewLayoutAttributes a;
      a.indexPath = NSIndexPath{s, 0};
      a.frame = toRect(Box{0, along, extent, thickness}, vertical);
      a.representedElementCategory = UICollectionElementCategorySupplementaryView;
      a.representedElementKind = kind;
      supplementaries_.push_back(a);
      along += thickness;
    };
    addSupplementary(UICollectionElementKindSectionHeader, header);
    along += leadInset;

    std::vector<UICollectionViewLayoutAttributes> section;
    std::vector<Box> line;
    std::vector<NSIndexPath> linePaths;
    CGFloat lineUsed = 0;
    auto flush = [&] {
      if (line.empty()) return;
      CGFloat total = 0, thickness = 0;
      for (const Box& b : line) {
        total += b.acrossSize;
        thickness = std::max(thickness, b.alongSize);
      }
      // Three 100-point items in 355 available points leave 55, so each of the two gaps gets 27.5
      // and the last item ends at the trailing inset.
      CGFloat spacing = line.size() > 1
                            ? std::max(itemSpacing, (available - total) / CGFloat(line.size() - 1))
                            : 0;
      // A single 115-point item in 355 points after an inset of 10 goes to 10 + 240 / 2 = 130. One
      // wider than the room gets a negative share and overhangs equally on both sides.
      CGFloat across = line.size() == 1 ? startInset + (available - total) / 2 : startInset;
      for (size_t i = 0; i < line.size(); ++i) {
        Box b = line[i];
        b.across = across;
        // Centres thinner items in the line: 50 points in a line of 80 move by 15.
        b.along = along + (thickness - b.alongSize) / 2;
        UICollectionViewLayoutAttributes a;
        a.indexPath = linePaths[i];
        a.frame = toRect(b, vertical);
        section.push_back(a);
        across += b.acrossSize + spacing;
      }
      along += thickness;
      line.clear();
      linePaths.clear();
      lineUsed = 0;
    };
    int64_t count = view->numberOfItemsInSection(s);
    for (int64_t i = 0; i < count; ++i) {
      NSIndexPath ip{s, i};
      CGSize size = itemSize;
      if (flow) size = flow->collectionViewSizeForItemAtIndexPath(*view, *this, ip).value_or(size);
      Box b{0, 0, vertical ? size.width : size.height, vertical ? size.height : size.width};
      // An empty line takes an item of any size. Without that test, an oversized first item would
      // push the section down by a line spacing, as flush does nothing on an empty line.
      if (!line.empty() && lineUsed + itemSpacing + b.acrossSize > available) {
        flush();
        along += lineSpacing;
      }
      lineUsed += (line.empty() ? 0 : itemSpacing) + b.acrossSize;
      line.push_back(b);
      linePaths.push_back(ip);
    }
    flush();
    along += trailInset;
    addSupplementary(UICollectionElementKindSectionFooter, footer);
    // Pushed even when the section has no items, so that an index into items_ stays the section
    // number.
    items_.push_back(std::move(section));
  }
  contentSize_ = vertical ? CGSizeMake(extent, along) : CGSizeMake(along, extent);
}

std::vector<UICollectionViewLayoutAttributes>
UICollectionViewFlowLayout::layoutAttributesForElementsInRect(CGRect rect) const {
  // A linear scan: items come first, in section and item order, then headers and footers.
  std::vector<UICollectionViewLayoutAttributes> found;
  for (const auto& section : items_) {
    for (const auto& a : section) {
      if (CGRectIntersectsRect(a.frame, rect)) found.push_back(a);
    }
  }
  for (const auto& a : supplementaries_) {
    if (CGRectIntersectsRect(a.frame, rect)) found.push_back(a);
  }
  return found;
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath& ip) const {
  // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
  if (ip.section < 0 || ip.section >= int64_t(items_.size())) return std::nullopt;
  const auto& section = items_[size_t(ip.section)];
  if (ip.row < 0 || ip.row >= int64_t(section.size())) return std::nullopt;
  return section[size_t(ip.row)];
}
