/*
 * Keeps a spinner turning in a pull-down header in each state it handles except no more data. The
 * spinner is made in prepare and owned by the header's subviews, with only a weak pointer kept for
 * placing and switching it.
 */
#include "app/shell/MJDIYHeader1.h"

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr CGFloat kSpinnerSide = 20;
constexpr CGFloat kDesignWidth = 375;

}  // namespace

void MJDIYHeader1::prepare() {
  MJRefreshHeader::prepare();
  auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
  addSubview(spinner);
  loading = spinner;
}

void MJDIYHeader1::placeSubviews() {
  MJRefreshHeader::placeSubviews();
  auto spinner = loading.lock();
  if (!spinner) return;
  const CGFloat w = UIScreen::mainScreen()->bounds().size.width;
  // Scales with the screen, not the header: a 375-point screen gives x = (192 - 20) / 2 = 86, a
  // 750-point one 182.
  spinner->setFrame(CGRectMake((192 * w / kDesignWidth - kSpinnerSide) / 2,
                               (bounds().size.height - kSpinnerSide) / 2, kSpinnerSide,
                               kSpinnerSide));
}

void MJDIYHeader1::setState(MJRefreshState state) {
  if (state == this->state()) return;
  MJRefreshHeader::setState(state);
  auto spinner = loading.lock();
  if (!spinner) return;
  switch (state) {
    case MJRefreshStateIdle:
      setClipsToBounds(true);
      // Spins even at idle, so it is already turning when a pull brings it into view.
      spinner->startAnimating();
      break;
    case MJRefreshStatePulling:
    case MJRefreshStateRefreshing:
      spinner->startAnimating();
      break;
    case MJRefreshStateNoMoreData:
      spinner->stopAnimating();
      break;
    default:
      break;
  }
}
