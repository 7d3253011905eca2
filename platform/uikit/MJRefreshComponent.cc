#include "platform/uikit/MJRefreshComponent.h"

#include <algorithm>

namespace {

// How long the platform takes to slide the inset; the action runs when it would end.
constexpr double kInsetAnimationDuration = 0.25;

}  // namespace

MJRefreshComponent::MJRefreshComponent() {
  // Made once for every control.
  static const UIColor clear = UIColor::clearColor();
  backgroundColor = clear;
}

MJRefreshComponent::~MJRefreshComponent() = default;

void MJRefreshComponent::prepareIfNeeded() {
  if (prepared_) return;
  prepared_ = true;
  prepare();
  madeSubviewIndex_ = subviews().size();
  setState(MJRefreshStateIdle);
}

void MJRefreshComponent::makeSubviewsIfNeeded() {
  if (subviewsMade_ || !prepared_) return;
  subviewsMade_ = true;
  makeSubviews();
}

void MJRefreshComponent::addMadeSubview(const std::shared_ptr<UIView>& subview) {
  insertSubview(subview, static_cast<int64_t>(madeSubviewIndex_++));
}

bool MJRefreshComponent::mayShowIn(const UIScrollView& scrollView, const CGRect f) {
  if (!scrollView.clipsToBounds()) return true;
  const CGRect visible = scrollView.bounds();
  // Above or below the visible bounds (the usual case, told without the full test).
  const CGFloat top = std::min(f.origin.y, f.origin.y + f.size.height);
  const CGFloat bottom = std::max(f.origin.y, f.origin.y + f.size.height);
  const CGFloat visibleTop = std::min(visible.origin.y, visible.origin.y + visible.size.height);
  const CGFloat visibleBottom = std::max(visible.origin.y, visible.origin.y + visible.size.height);
  if (bottom <= visibleTop || top >= visibleBottom) return false;
  return CGRectIntersectsRect(f, visible);
}

void MJRefreshComponent::prepare() { autoresizingMask = UIViewAutoresizingFlexibleWidth; }

void MJRefreshComponent::beginRefreshing() {
  prepareIfNeeded();
  setPullingPercent(1);
  if (window() != nullptr) {
    setState(MJRefreshStateRefreshing);
  } else if (state_ != MJRefreshStateRefreshing) {
    setState(MJRefreshStateWillRefresh);
  }
}

void MJRefreshComponent::endRefreshing() {
  prepareIfNeeded();
  setState(MJRefreshStateIdle);
}

bool MJRefreshComponent::isRefreshing() const {
  return state_ == MJRefreshStateRefreshing || state_ == MJRefreshStateWillRefresh;
}

void MJRefreshComponent::setState(MJRefreshState state) {
  // The other states' looks are shown on the subviews: they are made first, as idle.
  if (state != MJRefreshStateIdle) makeSubviewsIfNeeded();
  state_ = state;
}

void MJRefreshComponent::setPullingPercent(CGFloat pullingPercent) {
  pullingPercent_ = pullingPercent;
  if (isRefreshing()) return;
  if (automaticallyChangeAlpha) alpha = std::clamp<CGFloat>(pullingPercent, 0, 1);
}

void MJRefreshComponent::executeRefreshingCallback() {
  std::shared_ptr<UIResponder> keep = weak_from_this().lock();
  if (refreshingBlock) refreshingBlock();
  if (beginRefreshingCompletionBlock) beginRefreshingCompletionBlock();
}

void MJRefreshComponent::executeRefreshingCallbackWhenInsetSettles() {
  std::weak_ptr<MJRefreshComponent> weak = sharedAs<MJRefreshComponent>();
  UIView::animateWithDuration(
      kInsetAnimationDuration, [] {},
      [weak](bool) {
        auto self = weak.lock();
        if (self && self->state() == MJRefreshStateRefreshing) self->executeRefreshingCallback();
      });
}

void MJRefreshComponent::finishRefreshing() {
  if (automaticallyChangeAlpha) alpha = 0;
  setPullingPercent(0);
  if (endRefreshingCompletionBlock) endRefreshingCompletionBlock();
}

void MJRefreshComponent::setHeight(CGFloat height) {
  CGRect f = frame();
  f.size.height = height;
  setFrame(f);
}

void MJRefreshComponent::scrollViewContentOffsetDidChange(UIScrollView& scrollView) {
  prepareIfNeeded();
  if (!subviewsMade_ && mayShowIn(scrollView)) makeSubviewsIfNeeded();
  checkContentSize(scrollView);
  if (!userInteractionEnabled || hidden) return;
  // While refreshing the control keeps its inset; only the offset moves.
  if (state_ == MJRefreshStateRefreshing) return;
  originalInset_ = scrollView.contentInset;
  offsetDidChange(scrollView);
}

void MJRefreshComponent::scrollViewPanStateDidChange(UIScrollView& scrollView) {
  prepareIfNeeded();
  if (!userInteractionEnabled || hidden) return;
  panStateDidChange(scrollView);
}

void MJRefreshComponent::checkContentSize(UIScrollView& scrollView) {
  if (scrollView.contentSize == lastContentSize_) return;
  lastContentSize_ = scrollView.contentSize;
  contentSizeDidChange(scrollView);
}

void MJRefreshComponent::willMoveToSuperview(UIView* newSuperview) {
  UIView::willMoveToSuperview(newSuperview);
  prepareIfNeeded();
  if (auto old = scrollView()) old->removeScrollObserver(this);
  scrollOwner_.reset();
  scroll_ = nullptr;
  if (newSuperview == nullptr || !isKindOf<UIScrollView>(*newSuperview)) return;
  auto* scroll = static_cast<UIScrollView*>(newSuperview);
  // The owners taken as they are: the types are known, a second search would find the same.
  std::weak_ptr<UIResponder> owner = scroll->weak_from_this();
  if (owner.expired()) return;
  scrollOwner_ = std::move(owner);
  scroll_ = scroll;
  originalInset_ = scroll->contentInset;
  lastContentSize_ = scroll->contentSize;
  scroll->alwaysBounceVertical = true;
  const CGRect f = frame();
  setFrame(CGRectMake(-scroll->contentInset.left, f.origin.y, scroll->bounds().size.width,
                      f.size.height));
  if (std::shared_ptr<UIResponder> self = weak_from_this().lock()) {
    scroll->addScrollObserver(std::shared_ptr<UIScrollViewObserver>(std::move(self), this));
  }
}

void MJRefreshComponent::didMoveToWindow() {
  UIView::didMoveToWindow();
  if (state_ == MJRefreshStateWillRefresh && window() != nullptr) {
    setState(MJRefreshStateRefreshing);
  }
}

void MJRefreshComponent::layoutSubviews() {
  UIView::layoutSubviews();
  if (auto scroll = scrollView()) {
    checkContentSize(*scroll);
    // The rectangle set once, for the scroll view's width and the control's place in it.
    const CGRect was = frame();
    CGRect f = was;
    f.origin.x = -scroll->contentInset.left;
    f.size.width = scroll->bounds().size.width;
    placeInScrollView(*scroll, f);
    if (!(f == was)) setFrame(f);
    if (!subviewsMade_ && mayShowIn(*scroll, f)) makeSubviewsIfNeeded();
  } else {
    makeSubviewsIfNeeded();
  }
  // As the platform lays a view out: when its size changed, not on every pass (a subclass may
  // move its subviews between layouts).
  const CGSize size = bounds().size;
  if (placedSize_ && *placedSize_ == size) return;
  placedSize_ = size;
  placeSubviews();
}
