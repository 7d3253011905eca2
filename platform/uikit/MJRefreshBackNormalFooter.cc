/*
 * Gives the pull-up footer a state text and a spinner. The two are made late, so setTitle,
 * setState and placeSubviews each cope with a missing label, and makeSubviews catches up by
 * reading the current title and the last laid-out size. place measures the text to position the
 * spinner, so a change of text is followed by a new placement once a layout has happened.
 */
#include "platform/uikit/MJRefreshBackNormalFooter.h"

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kFontSize = 14;
constexpr CGFloat kTextGrey = 0.35;
constexpr CGFloat kSpinnerGap = 20;

}  // namespace

void MJRefreshBackNormalFooter::makeSubviews() {
  stateLabel_ = std::make_shared<UILabel>();
  stateLabel_->font = UIFont::boldSystemFontOfSize(kFontSize);
  stateLabel_->textColor = UIColor::colorWithWhite(kTextGrey, 1);
  stateLabel_->textAlignment = NSTextAlignmentCenter;
  stateLabel_->backgroundColor = UIColor::clearColor();
  addMadeSubview(stateLabel_);
  loadingView_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
  addMadeSubview(loadingView_);
  // The footer is idle until it has them.
  stateLabel_->setText(title(state()));
  loadingView_->stopAnimating();
  if (placedSize()) place(*placedSize());
}

void MJRefreshBackNormalFooter::setTitle(std::string title, MJRefreshState state) {
  setTitles_[state] = std::move(title);
  // Without a label the text just stays in setTitles_, where makeSubviews finds it later.
  if (state != this->state() || !stateLabel_) return;
  stateLabel_->setText(setTitles_[state]);
  if (subviewsPlaced()) placeSubviews();
}

const std::string& MJRefreshBackNormalFooter::title(MJRefreshState state) const {
  if (!setTitles_.empty()) {
    // A text set on this footer wins, even for a state that has no standard text.
    if (auto it = setTitles_.find(state); it != setTitles_.end()) return it->second;
  }
  // The standard texts, made once for every footer.
  static const std::string kIdle = kIdleText, kPulling = kPullingText,
                           kRefreshing = kRefreshingText, kNoMoreData = kNoMoreDataText, kNone;
  switch (state) {
    case MJRefreshStateIdle:
      return kIdle;
    case MJRefreshStatePulling:
      return kPulling;
    case MJRefreshStateRefreshing:
      return kRefreshing;
    case MJRefreshStateNoMoreData:
      return kNoMoreData;
    default:
      return kNone;
  }
}

void MJRefreshBackNormalFooter::placeSubviews() {
  MJRefreshBackFooter::placeSubviews();
  if (stateLabel_) place(bounds().size);
}

void MJRefreshBackNormalFooter::place(CGSize size) {
  stateLabel_->setFrame(CGRectMake(0, 0, size.width, size.height));
  NSTextAttributes attributes;
  attributes.font = stateLabel_->font;
  const CGFloat textWidth = NSStringDrawing::boundingRectWithSize(
                                stateLabel_->text(), CGSizeMake(size.width, size.height),
                                NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin, attributes)
                                .size.width;
  // Width 375 and a text 84 wide give 187.5 - 42 - 20 = 125.5, which is the spinner's centre, not
  // its right edge.
  const CGFloat spinnerX = size.width / 2 - textWidth / 2 - kSpinnerGap;
  loadingView_->setCenter(CGPointMake(spinnerX, size.height / 2));
}

void MJRefreshBackNormalFooter::setState(MJRefreshState state) {
  if (state == this->state()) return;
  // The base step makes the subviews on the way to a state other than idle, so the label is looked
  // for after it. It is still missing when the footer goes idle before it has been shown.
  MJRefreshBackFooter::setState(state);
  if (!stateLabel_) return;
  stateLabel_->setText(title(state));
  // The spinner follows the text's width; before the first layout, that layout places it.
  if (subviewsPlaced()) placeSubviews();
  if (state == MJRefreshStateRefreshing) {
    loadingView_->startAnimating();
  } else {
    loadingView_->stopAnimating();
  }
}
