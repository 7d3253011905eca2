#include "platform/uikit/MJRefreshBackNormalFooter.h"

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kFontSize = 14;
constexpr CGFloat kTextGrey = 0.35;
constexpr CGFloat kSpinnerGap = 20;

}  // namespace

void MJRefreshBackNormalFooter::prepare() {
  MJRefreshBackFooter::prepare();
  stateLabel_ = std::make_shared<UILabel>();
  stateLabel_->font = UIFont::boldSystemFontOfSize(kFontSize);
  stateLabel_->textColor = UIColor::colorWithWhite(kTextGrey, 1);
  stateLabel_->textAlignment = NSTextAlignmentCenter;
  stateLabel_->backgroundColor = UIColor::clearColor();
  addSubview(stateLabel_);
  loadingView_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
  addSubview(loadingView_);
  titles_[MJRefreshStateIdle] = kIdleText;
  titles_[MJRefreshStatePulling] = kPullingText;
  titles_[MJRefreshStateRefreshing] = kRefreshingText;
  titles_[MJRefreshStateNoMoreData] = kNoMoreDataText;
}

void MJRefreshBackNormalFooter::setTitle(std::string title, MJRefreshState state) {
  titles_[state] = std::move(title);
  if (state != this->state() || !stateLabel_) return;
  stateLabel_->setText(titles_[state]);
  placeSubviews();
}

std::string MJRefreshBackNormalFooter::titleForState(MJRefreshState state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::string() : it->second;
}

void MJRefreshBackNormalFooter::placeSubviews() {
  MJRefreshBackFooter::placeSubviews();
  if (!stateLabel_) return;
  const CGSize size = bounds().size;
  stateLabel_->setFrame(CGRectMake(0, 0, size.width, size.height));
  NSTextAttributes attributes;
  attributes.font = stateLabel_->font;
  const CGFloat textWidth = NSStringDrawing::boundingRectWithSize(
                                stateLabel_->text(), CGSizeMake(size.width, size.height),
                                NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin, attributes)
                                .size.width;
  const CGFloat spinnerX = size.width / 2 - textWidth / 2 - kSpinnerGap;
  loadingView_->setCenter(CGPointMake(spinnerX, size.height / 2));
}

void MJRefreshBackNormalFooter::setState(MJRefreshState state) {
  if (state == this->state()) return;
  MJRefreshBackFooter::setState(state);
  if (!stateLabel_) return;
  stateLabel_->setText(titleForState(state));
  placeSubviews();  // the spinner follows the text's width
  if (state == MJRefreshStateRefreshing) {
    loadingView_->startAnimating();
  } else {
    loadingView_->stopAnimating();
  }
}
