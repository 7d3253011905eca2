/*
 * A tree of views in which a parent owns its children and a child points back with a plain
 * pointer. Geometry is stored as bounds, center and transform, from which the frame is worked out;
 * a size change adjusts the children by their masks, then marks the view for layout. Marks climb
 * to the root, and one pass posted to the main run loop visits the marked branches. Adding and
 * removing views calls the move hooks in a fixed order and keeps the moved view alive meanwhile.
 * Hit testing and point conversion step through the same tree.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/Owned.h"
#include "platform/uikit/internal/WindowRegistry.h"

using platform::uikit::owned;

namespace {

// A view whose alpha is below this takes no touches, and neither does anything inside it.
constexpr CGFloat kHiddenAlpha = 0.01;

// One flag for the whole process, true while a layout pass waits in the main run loop, so that
// many marked views share one pass.
bool& layoutPassPosted() {
  static bool posted = false;
  return posted;
}

// Distributes `delta` over the flexible parts of one axis in proportion to their sizes.
void distribute(CGFloat delta, bool flexibleLead, bool flexibleSize, bool flexibleTrail,
                CGFloat lead, CGFloat size, CGFloat trail, CGFloat* newLead, CGFloat* newSize) {
  *newLead = lead;
  *newSize = size;
  // If the superview grows from 100 to 200 with lead 20, size 60 and trail 20 all flexible, total
  // is 100 and delta 100: lead becomes 40 and size 120, which leaves 40 for the trail. The trail
  // is not returned because it follows from the other two.
  CGFloat total =
      (flexibleLead ? lead : 0) + (flexibleSize ? size : 0) + (flexibleTrail ? trail : 0);
  int parts = int(flexibleLead) + int(flexibleSize) + int(flexibleTrail);
  if (parts == 0) return;
  auto share = [&](bool flexible, CGFloat part) -> CGFloat {
    if (!flexible) return 0;
    // Parts that add up to nothing give no proportions, so they share equally: two empty margins
    // and a delta of 30 get 15 each.
    return total > 0 ? delta * part / total : delta / parts;
  };
  *newLead = lead + share(flexibleLead, lead);
  *newSize = std::max<CGFloat>(0, size + share(flexibleSize, size));
}

// The subviews a layout pass has still to visit; one stack for all
// walks of a thread, so that a walk allocates nothing once warm.
std::vector<std::shared_ptr<UIView>>& walkStack() {
  thread_local std::vector<std::shared_ptr<UIView>> pending;
  return pending;
}

// The views the window walks (walkTree) have listed and are still to visit, as plain pointers;
// one stack for all walks of a thread. A listed view stays alive: only its superview owns it for
// the tree, and a listed view leaving its superview during a walk is kept in walkKept() until
// no walk lists it any more.
std::vector<UIView*>& windowWalkStack() {
  thread_local std::vector<UIView*> pending;
  return pending;
}

std::vector<std::shared_ptr<UIView>>& walkKept() {
  thread_local std::vector<std::shared_ptr<UIView>> kept;
  return kept;
}

// Keeps `view` alive while a window walk still lists it (called as it leaves its superview).
void keepIfListed(UIView& view) {
  const std::vector<UIView*>& pending = windowWalkStack();
  if (pending.empty() || std::find(pending.begin(), pending.end(), &view) == pending.end()) return;
  walkKept().push_back(owned(&view));
}

// Lets go of the kept views that no walk lists any more.
void releaseUnlisted() {
  std::vector<std::shared_ptr<UIView>>& kept = walkKept();
  const std::vector<UIView*>& pending = windowWalkStack();
  std::vector<std::shared_ptr<UIView>> released;
  for (auto it = kept.begin(); it != kept.end();) {
    if (std::find(pending.begin(), pending.end(), it->get()) != pending.end()) {
      ++it;
      continue;
    }
    released.push_back(std::move(*it));
    it = kept.erase(it);
  }
  // `released` goes last: a view's destruction may start another walk.
}

// Calls `visit` on `view`, then walks each of its subviews as they were after that call. A hook
// may change the tree: the subviews are listed (and kept alive) before any of them is visited.
template <class Visit>
void walkTree(UIView& view, const Visit& visit) {
  visit(view);
  std::vector<UIView*>& pending = windowWalkStack();
  // Positions are kept as indices because a nested walk may make the vector reallocate.
  const size_t first = pending.size();
  for (const auto& subview : view.subviews()) pending.push_back(subview.get());
  const size_t end = pending.size();
  // Nested walks push above `end` and pop back to it; the stack may move, the views do not.
  for (size_t i = first; i < end; ++i) walkTree(*pending[i], visit);
  // This walk's entries are popped first; otherwise releaseUnlisted would still find them listed
  // and go on keeping views that nobody is going to visit.
  pending.resize(first);
  if (!walkKept().empty()) releaseUnlisted();
}

}  // namespace

UIView::UIView() : UIView(CGRectZero) {}

UIView::UIView(CGRect frame) : UIView(frame, nullptr) {}

// makeLayer runs while the view is still being constructed: its geometry is not yet set and no
// derived class part exists, so it may keep the reference but should not call on the view.
UIView::UIView(CGRect frame, LayerMaker makeLayer)
    : layer_(makeLayer != nullptr ? makeLayer(*this) : std::make_unique<CALayer>(this)) {
  assert(platform::RunLoop::isMainThread());
  bounds_ = CGRectMake(0, 0, frame.size.width, frame.size.height);
  center_ = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}

UIView::~UIView() {
  // Subviews and recognizers can outlive this view through other shared pointers, and their plain
  // back pointers would then dangle.
  for (const auto& subview : subviews_) subview->superview_ = nullptr;
  for (const auto& recognizer : gestureRecognizers_) recognizer->setView(nullptr);
}

CGRect UIView::frame() const {
  // The box is centered on the origin so that the transform turns and scales about the view's
  // center. Bounds of 100 x 40 centered at (60, 30) give the frame {{10, 10}, {100, 40}}; after a
  // quarter turn it is {{40, -20}, {40, 100}}. The bounds origin has no influence.
  CGRect local = CGRectMake(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width,
                            bounds_.size.height);
  CGRect placed = CGAffineTransformIsIdentity(transform_)
                      ? local
                      : CGRectApplyAffineTransform(local, transform_);
  return CGRectOffset(placed, center_.x, center_.y);
}

void UIView::setFrame(CGRect frame) {
  // A negative width or height is turned into a positive one with the origin moved to match, so
  // the stored size is not negative.
  frame = CGRectStandardize(frame);
  CGSize oldSize = bounds_.size;
  center_ = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
  if (CGAffineTransformIsIdentity(transform_)) {
    bounds_.size = frame.size;
  } else {
    CGAffineTransform linear = transform_;
    linear.tx = linear.ty = 0;
    // The frame is the size after the transform, so the bounds come from undoing it: at scale 2, a
    // frame of 200 x 80 gives bounds of 100 x 40.
    CGAffineTransform inverse = CGAffineTransformInvert(linear);
    CGRect local =
        CGRectApplyAffineTransform(CGRectMake(0, 0, frame.size.width, frame.size.height), inverse);
    bounds_.size = local.size;
  }
  // Moving without a change of size leaves the subviews and their layout alone.
  if (!(oldSize == bounds_.size)) resizeSubviews(oldSize);
}

void UIView::setBounds(CGRect bounds) {
  CGSize oldSize = bounds_.size;
  bounds_ = bounds;
  // A new origin alone, as in scrolling, shifts what is visible without asking for layout.
  if (!(oldSize == bounds_.size)) resizeSubviews(oldSize);
}

void UIView::setCenter(CGPoint center) { center_ = center; }

void UIView::setTransform(CGAffineTransform transform) { transform_ = transform; }

// The masks are applied first and layout is only marked, so layoutSubviews has the last word on
// the children's frames. Each child whose size changes repeats this for its own subviews through
// setFrame.
void UIView::resizeSubviews(CGSize oldSize) {
  if (autoresizesSubviews) {
    for (const auto& subview : subviews_) subview->applyAutoresizing(oldSize, bounds_.size);
  }
  setNeedsLayout();
}

void UIView::applyAutoresizing(CGSize oldSize, CGSize newSize) {
  if (autoresizingMask == UIViewAutoresizingNone) return;
  CGRect f = frame();
  CGFloat x, width, y, height;
  // The trailing margin is what the old superview width leaves after the view's right edge. With a
  // width going from 320 to 375 and a child at x 10, 300 wide, flexible in width only, the delta
  // of 55 makes it 355 wide and both margins stay 10.
  distribute(newSize.width - oldSize.width, autoresizingMask & UIViewAutoresizingFlexibleLeftMargin,
             autoresizingMask & UIViewAutoresizingFlexibleWidth,
             autoresizingMask & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width,
             oldSize.width - CGRectGetMaxX(f), &x, &width);
  distribute(newSize.height - oldSize.height,
             autoresizingMask & UIViewAutoresizingFlexibleTopMargin,
             autoresizingMask & UIViewAutoresizingFlexibleHeight,
             autoresizingMask & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height,
             oldSize.height - CGRectGetMaxY(f), &y, &height);
  setFrame(CGRectMake(x, y, width, height));
}

std::shared_ptr<UIView> UIView::superview() const {
  // The stored link is a plain pointer, since shared ownership both up and down the tree would be
  // a cycle that never frees.
  return superview_ ? owned(superview_) : nullptr;
}

UIWindow* UIView::window() const {
  const UIView* top = this;
  while (top->superview_) top = top->superview_;
  // Nothing is cached, so the answer is right as soon as a link changes. A root that is not a live
  // window gives null.
  return platform::uikit::liveWindow(top);
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  if (!view) return;
  attach(view, subviews_.size());
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, int64_t index) {
  if (!view) return;
  // An index out of range goes to the nearest end, so -1 means the back.
  attach(view, static_cast<size_t>(std::clamp<int64_t>(index, 0, int64_t(subviews_.size()))));
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const UIView* sibling) {
  if (!view) return;
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == sibling; });
  // A sibling that is not found leaves `it` at the end, which puts the view in front.
  attach(view, static_cast<size_t>(it - subviews_.begin()));
}

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const UIView* sibling) {
  if (!view) return;
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == sibling; });
  size_t index = it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1;
  attach(view, index);
}

void UIView::attach(const std::shared_ptr<UIView>& view, size_t index) {
  // Adding a view to itself or to one of its own descendants would close a loop in the tree, so it
  // is ignored.
  if (view.get() == this || isDescendantOfView(view.get())) return;
  std::shared_ptr<UIView> keep = view;
  if (view->superview_ == this) {
    // Moving within the same superview only reorders.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t from = size_t(it - subviews_.begin());
    subviews_.erase(it);
    // The index was counted with the view still in the list. Moving A in [A, B, C] to index 2
    // erases it first, so the index drops to 1 and the result is [B, A, C].
    if (index > from) --index;
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
    return;
  }
  // Both windows are read before any link changes, as they decide whether the window hooks run at
  // all.
  UIWindow* oldWindow = view->window();
  UIWindow* newWindow = window();
  // The "will" hooks run while the view still hangs in its old place, and the "did" hooks once it
  // is linked into the new one, so each sees the matching superview and window.
  view->willMoveToSuperview(this);
  if (oldWindow != newWindow) view->moveToWindow(oldWindow, newWindow);
  // Checked here, since a hook above may already have taken the view out.
  if (view->superview_) view->detachFromSuperview();
  // Most views hold a few subviews: room for four spares the first regrowths.
  if (subviews_.capacity() == 0) subviews_.reserve(4);
  // The hooks may also have shortened the list since the index was computed, hence the limit.
  subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
  view->superview_ = this;
  // Marks made while the view was detached stopped at its old root; they have to be carried up
  // here or a layout pass would skip the branch.
  if (view->subtreeNeedsLayout_) markSubtreeNeedsLayout();
  didAddSubview(view.get());
  view->didMoveToSuperview();
  if (oldWindow != newWindow) walkTree(*view, [](UIView& v) { v.didMoveToWindow(); });
  view->setNeedsLayout();
}

// The caller must have checked that there is a superview and must hold this view, since the erase
// can drop the last reference to it.
void UIView::detachFromSuperview() {
  keepIfListed(*this);
  UIView* parent = superview_;
  parent->willRemoveSubview(this);
  // Looked up after willRemoveSubview, because that hook can change the list and make an earlier
  // iterator invalid.
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [&](const auto& s) { return s.get() == this; });
  superview_ = nullptr;
  if (it != parent->subviews_.end()) parent->subviews_.erase(it);
}

void UIView::removeFromSuperview() {
  if (!superview_) return;
  // The superview may be the only owner, and the hooks after the detachment still need the view.
  std::shared_ptr<UIView> keep = owned(this);
  UIWindow* oldWindow = window();
  willMoveToSuperview(nullptr);
  if (oldWindow) moveToWindow(oldWindow, nullptr);
  detachFromSuperview();
  didMoveToSuperview();
  if (oldWindow) walkTree(*this, [](UIView& v) { v.didMoveToWindow(); });
}

// Sends the "will" half of a window change through the subtree, before the link changes; callers
// send the "did" half afterwards. A first responder resigns only when there is no new window, so
// moving between two windows does not end editing.
void UIView::moveToWindow(UIWindow* oldWindow, UIWindow* newWindow) {
  // A first responder that leaves its window stops editing.
  if (oldWindow && !newWindow) {
    if (auto* responder = dynamic_cast<UIView*>(UIResponder::currentFirstResponder())) {
      if (responder == this || responder->isDescendantOfView(this))
        responder->resignFirstResponder();
    }
  }
  walkTree(*this, [newWindow](UIView& v) { v.willMoveToWindow(newWindow); });
}

// Order in the list is depth, with the last in front. This only reorders, so no move hooks run,
// and an unknown view is ignored.
void UIView::bringSubviewToFront(const UIView* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  std::shared_ptr<UIView> moved = *it;
  subviews_.erase(it);
  subviews_.push_back(moved);
}

void UIView::sendSubviewToBack(const UIView* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  std::shared_ptr<UIView> moved = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), moved);
}

void UIView::exchangeSubviewAtIndex(int64_t index1, int64_t index2) {
  int64_t count = int64_t(subviews_.size());
  if (index1 < 0 || index2 < 0 || index1 >= count || index2 >= count) return;
  std::swap(subviews_[size_t(index1)], subviews_[size_t(index2)]);
}

// A view counts as its own descendant, which endEditing relies on to stop editing in the view it
// is called on. Null gives false.
bool UIView::isDescendantOfView(const UIView* view) const {
  for (const UIView* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

// Searches this view first, then each subview's whole branch from back to front; the first match
// wins when a tag is used twice.
std::shared_ptr<UIView> UIView::viewWithTag(int64_t wanted) {
  if (tag == wanted) return owned(this);
  for (const auto& subview : subviews_) {
    if (auto found = subview->viewWithTag(wanted)) return found;
  }
  return nullptr;
}

// Two marks are involved: needsLayout_ asks for this view's own layout, and subtreeNeedsLayout_
// tells a pass that something at or below the view is waiting. Outside a window only the marks are
// set, and attach passes them on later.
void UIView::setNeedsLayout() {
  needsLayout_ = true;
  // One pass serves every view: once it is posted, where this view hangs does not matter.
  if (layoutPassPosted()) {
    markSubtreeNeedsLayout();
    return;
  }
  // Otherwise the walk to the root, which tells whether the view is in a window, marks on its
  // way (marking a marked view changes nothing).
  UIView* top = this;
  for (;; top = top->superview_) {
    top->subtreeNeedsLayout_ = true;
    if (!top->superview_) break;
  }
  if (platform::uikit::liveWindow(top)) scheduleLayout();
}

void UIView::markSubtreeNeedsLayout() {
  // A marked view's superviews are marked already.
  for (UIView* v = this; v && !v->subtreeNeedsLayout_; v = v->superview_) {
    v->subtreeNeedsLayout_ = true;
  }
}

void UIView::scheduleLayout() {
  if (layoutPassPosted()) return;
  layoutPassPosted() = true;
  // The mark clears when the block is gone, run or dropped with the run loop's queue.
  std::shared_ptr<void> mark(nullptr, [](void*) { layoutPassPosted() = false; });
  platform::RunLoop::main().post([mark] {
    // Cleared before the layout runs, so a view marked during it can post a further pass.
    layoutPassPosted() = false;
    UIWindow::layoutAllWindows();
  });
}

void UIView::layoutIfNeeded() {
  // An unmarked branch is skipped whole, which is why a mark has to reach every superview.
  if (!subtreeNeedsLayout_) return;
  if (needsLayout_ || alwaysNeedsLayout()) {
    // Cleared before the hooks, so that a request made from inside them survives for the next
    // pass.
    needsLayout_ = false;
    if (viewController_) viewController_->viewWillLayoutSubviews();
    layoutSubviews();
    if (viewController_) viewController_->viewDidLayoutSubviews();
  }
  // The subviews as they were after this view's own layout, as a tree walk lists them.
  std::vector<std::shared_ptr<UIView>>& pending = walkStack();
  const size_t first = pending.size();
  // Copied as shared pointers: a layout that removes a sibling neither upsets this loop nor
  // destroys a view still waiting in it.
  pending.insert(pending.end(), subviews_.begin(), subviews_.end());
  const size_t end = pending.size();
  for (size_t i = first; i < end; ++i) pending[i]->layoutIfNeeded();
  pending.resize(first);
  // Marks set during this pass stay, for the next one.
  subtreeNeedsLayout_ =
      needsLayout_ || alwaysNeedsLayout() ||
      std::any_of(subviews_.begin(), subviews_.end(),
                  [](const std::shared_ptr<UIView>& s) { return s->subtreeNeedsLayout_; });
}

// By default a view fits its current size, so sizeToFit has an effect only where a subclass
// overrides this.
CGSize UIView::sizeThatFits(CGSize) const { return bounds_.size; }

void UIView::sizeToFit() {
  CGSize size = sizeThatFits(bounds_.size);
  CGRect f = frame();
  // The origin of the frame stays fixed while the size changes, so the center moves.
  setFrame(CGRectMake(f.origin.x, f.origin.y, size.width, size.height));
}

bool UIView::clipsToBounds() const { return layer_->masksToBounds; }

void UIView::setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer belongs to one view at a time: adding it elsewhere takes it off the previous
  // view, and adding it again to the same view does nothing.
  if (UIView* previous = recognizer->view()) {
    if (previous == this) return;
    previous->removeGestureRecognizer(recognizer.get());
  }
  gestureRecognizers_.push_back(recognizer);
  recognizer->setView(this);
}

// The back pointer is cleared before the erase, which may destroy the recognizer.
void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
  auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                         [&](const auto& r) { return r.get() == recognizer; });
  if (it == gestureRecognizers_.end()) return;
  (*it)->setView(nullptr);
  gestureRecognizers_.erase(it);
}

// The point is in this view's own coordinates. Subviews are asked from front to back and the
// deepest hit is returned; since the bounds are tested first, a subview reaching outside them gets
// no touches there.
UIView* UIView::hitTest(CGPoint point, UIEvent* event) {
  if (hidden || !userInteractionEnabled || alpha < kHiddenAlpha) return nullptr;
  if (!pointInside(point, event)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    UIView* child = it->get();
    if (UIView* hit = child->hitTest(child->pointFromSuperview(point), event)) return hit;
  }
  return this;
}

bool UIView::pointInside(CGPoint point, UIEvent*) const {
  return CGRectContainsPoint(bounds_, point);
}

// Measured from the middle of the bounds, so a scrolled origin is taken off. With bounds {{0,
// 100}, {200, 100}}, center (100, 50) and no transform, (10, 120) is (-90, -30) from the middle
// and lands at (10, 20).
CGPoint UIView::pointToSuperview(CGPoint p) const {
  CGPoint relative{p.x - CGRectGetMidX(bounds_), p.y - CGRectGetMidY(bounds_)};
  CGPoint moved = CGPointApplyAffineTransform(relative, transform_);
  return CGPoint{center_.x + moved.x, center_.y + moved.y};
}

// Undoes pointToSuperview in reverse order: (10, 20) in the example there comes back as (10, 120).
CGPoint UIView::pointFromSuperview(CGPoint p) const {
  CGPoint moved{p.x - center_.x, p.y - center_.y};
  CGPoint relative = CGPointApplyAffineTransform(moved, CGAffineTransformInvert(transform_));
  return CGPoint{relative.x + CGRectGetMidX(bounds_), relative.y + CGRectGetMidY(bounds_)};
}

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
  // Climbs to the root's coordinates and stops there without applying the root's own placement, so
  // inside a window these are window coordinates. A null view asks for just that.
  for (const UIView* v = this; v->superview_; v = v->superview_) point = v->pointToSuperview(point);
  return view ? view->convertPointFromView(point, nullptr) : point;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
  // Passing null makes each of these two methods stop at the root, so their calls to one another
  // end.
  if (view) point = view->convertPointToView(point, nullptr);
  std::vector<const UIView*> chain;
  for (const UIView* v = this; v->superview_; v = v->superview_) chain.push_back(v);
  // The chain was collected from this view upwards but is applied from the outermost view down,
  // since each step needs the point in its superview's coordinates.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->pointFromSuperview(point);
  return point;
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
  CGPoint a = convertPointToView(rect.origin, view);
  CGPoint b = convertPointToView(CGPointMake(CGRectGetMaxX(rect), CGRectGetMaxY(rect)), view);
  // A half turn or a mirroring transform swaps the corners and makes the differences negative,
  // which standardizing puts right.
  return CGRectStandardize(CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y));
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
  CGPoint a = convertPointFromView(rect.origin, view);
  CGPoint b = convertPointFromView(CGPointMake(CGRectGetMaxX(rect), CGRectGetMaxY(rect)), view);
  return CGRectStandardize(CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y));
}

bool UIView::endEditing(bool) {
  auto* responder = dynamic_cast<UIView*>(UIResponder::currentFirstResponder());
  if (!responder || !responder->isDescendantOfView(this)) return true;
  // False means that the responder refused to stop, as a text view does when its delegate says no.
  // With nobody editing inside this view the answer is true.
  return responder->resignFirstResponder();
}

void UIView::animateWithDuration(double, const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
  // Changes take effect at once whatever the duration. The completion is posted instead of called,
  // so it runs after the caller's code has finished, always with true.
  if (animations) animations();
  if (completion) {
    platform::RunLoop::main().post([completion = std::move(completion)] { completion(true); });
  }
}

void UIView::animateWithDuration(double duration, double, unsigned,
                                 const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
  // The delay and options are dropped, and so is the view in transitionWithView; both forms behave
  // like the plain one.
  animateWithDuration(duration, animations, std::move(completion));
}

void UIView::transitionWithView(const std::shared_ptr<UIView>&, double duration, unsigned,
                                const std::function<void()>& animations,
                                std::function<void(bool)> completion) {
  animateWithDuration(duration, animations, std::move(completion));
}

UIResponder* UIView::nextResponder() const {
  // A view that has a controller hands events to it first; otherwise they go to the superview, and
  // a root without a controller ends the chain with null.
  if (viewController_) return viewController_;
  return superview_;
}
