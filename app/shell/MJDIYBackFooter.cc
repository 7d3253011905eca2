/*
 * Shows the state of a pull-up footer as a text beside a spinner. prepare creates both views,
 * placeSubviews splits the width between them, and setState and setPullingPercent change them
 * afterwards. The members are weak, as the footer owns the views through its subviews, so each
 * method locks them before use and does nothing to a view that is gone.
 */
#include "app/shell/MJDIYBackFooter.h"

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kFontSize = 16;

}  // namespace

void MJDIYBackFooter::prepare() {
  MJRefreshBackFooter::prepare();
  setHeight(kHeight);
  auto text = std::make_shared<UILabel>();
  text->textColor = UIColor(1, 0.5, 0, 1);
  text->font = UIFont::boldSystemFontOfSize(kFontSize);
  text->textAlignment = NSTextAlignmentLeft;
  addSubview(text);
  label = text;
  auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
  addSubview(spinner);
  loading = spinner;
}

void MJDIYBackFooter::placeSubviews() {
  MJRefreshBackFooter::placeSubviews();
  const CGSize size = bounds().size;
  if (auto text = label.lock()) {
    // At a width of 375 the spinner is centred on 125 and the text runs from 135 for 240 points,
    // to the right edge.
    text->setFrame(CGRectMake(size.width / 3 + 10, 0, size.width * 2 / 3 - 10, size.height));
  }
  if (auto spinner = loading.lock())
    spinner->setCenter(CGPointMake(size.width / 3, size.height / 2));
}

void MJDIYBackFooter::setState(MJRefreshState state) {
  // Compared before the base class stores the new state; afterwards the two would be equal.
  if (state == this->state()) return;
  MJRefreshBackFooter::setState(state);
  auto text = label.lock();
  auto spinner = loading.lock();
  if (!text || !spinner) return;
  switch (state) {
    case MJRefreshStateIdle:
      text->setText("");
      spinner->stopAnimating();
      break;
    case MJRefreshStatePulling:
      text->setText("下拉刷新...");
      spinner->stopAnimating();
      break;
    case MJRefreshStateRefreshing:
      text->setText("加载数据中...");
      spinner->startAnimating();
      break;
    case MJRefreshStateNoMoreData:
      text->setText("没有数据了...");
      spinner->stopAnimating();
      break;
    // Any other state keeps the text and spinner of the state before.
    default:
      break;
  }
}

void MJDIYBackFooter::setPullingPercent(CGFloat pullingPercent) {
  MJRefreshBackFooter::setPullingPercent(pullingPercent);
  if (auto text = label.lock()) {
    // Blends linearly: 0 gives (1, 0.5, 0), 0.5 gives (0.75, 0.25, 0.25) and 1 gives (0.5, 0,
    // 0.5).
    text->textColor =
        UIColor(1 - pullingPercent / 2, 0.5 - pullingPercent / 2, pullingPercent / 2, 1);
  }
}
