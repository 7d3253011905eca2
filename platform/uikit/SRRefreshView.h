#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

class SRRefreshView;
class UIScrollView;

// Hears that the user pulled a slime refresh view far enough and let go.
class SRRefreshDelegate {
 public:
  virtual ~SRRefreshDelegate() = default;
  virtual void slimeRefreshStartRefresh(SRRefreshView& refreshView) = 0;
};

// The slime-style pull-to-refresh view: a drop placed above a scroll view's first row that
// stretches as the user pulls the content down. The scroll view's screen passes on its scroll
// events (`scrollViewDidScroll`, `scrollViewDidEndDraging`); a drag let go beyond
// `kTriggerDistance` starts a refresh: the scroll view's top inset grows by the view's height so
// the drop stays in sight, and the delegate is told. `endRefresh` gives the inset back.
// Added to a scroll view, and when a refresh ends, the view sets the scroll view's top inset to
// `upInset` and brings the content to rest just below it (unless a finger holds it).
// Main thread only.
class SRRefreshView : public UIView {
 public:
  // How far beyond its resting place the content must be pulled.
  static constexpr CGFloat kTriggerDistance = 60;

  explicit SRRefreshView(CGRect frame);

  std::weak_ptr<SRRefreshDelegate> delegate;
  // The scroll view's top inset while no refresh runs.
  CGFloat upInset() const { return upInset_; }
  void setUpInset(CGFloat inset);
  UIColor slimeColor = UIColor(0.66, 0.66, 0.66, 1);

  bool isLoading() const { return loading_; }
  // How far the content is pulled beyond its resting place now (0 when not pulled).
  CGFloat pullDistance() const { return pull_; }

  void scrollViewDidScroll();
  void scrollViewDidEndDraging();
  void endRefresh();

  // UIView
  void didMoveToSuperview() override;
  void drawRect(CGRect rect) override;

 private:
  std::shared_ptr<UIScrollView> scrollView() const;
  void applyInset(CGFloat top);
  void restAtInset();

  CGFloat upInset_ = 0;
  CGFloat pull_ = 0;
  bool armed_ = false;  // pulled beyond the trigger distance during this drag
  bool loading_ = false;
};
