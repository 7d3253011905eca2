/*
 * Builds the emoji keyboard's views in one pass and then only passes touches on. create() makes
 * the view and build() fills it: a paged scroll view with the emoji and delete keys, and over it
 * an indicator and a send key that stay put while the pages move. A key's tag is its emoji index,
 * which putExpress() hands to the delegate as it is. Indicator and pages follow each other through
 * two separate paths: pageTurn() scrolls after a touch on the indicator,
 * scrollViewDidEndDecelerating() sets the indicator after a swipe.
 */
#include "app/ChatRoom/CustomEmojiView.h"

#include <cmath>

#include "app/ChatRoom/CommonTools.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScreen.h"

namespace {
constexpr double kHeight = 216;
}

std::shared_ptr<CustomEmojiView> CustomEmojiView::shardInstance() {
  // The width of 320 does not last: build() replaces it with the screen's width.
  static const std::shared_ptr<CustomEmojiView> keyboard = create(CGRectMake(0, 0, 320, kHeight));
  return keyboard;
}

std::shared_ptr<CustomEmojiView> CustomEmojiView::create(CGRect frame) {
  auto keyboard = std::make_shared<CustomEmojiView>(frame);
  // build() hands out a shared pointer to this view, so it has to wait until make_shared has given
  // the view an owner; the constructor would be too early.
  keyboard->build();
  return keyboard;
}

CustomEmojiView::CustomEmojiView(CGRect frame) : UIView(frame) {}

void CustomEmojiView::build() {
  const double W = UIScreen::mainScreen()->bounds().size.width;
  CGRect frame = this->frame();
  setFrame(CGRectMake(frame.origin.x, frame.origin.y, W, kHeight));
  autoresizingMask = UIViewAutoresizingFlexibleTopMargin;

  pages_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, W, kHeight));
  // scrollViewDidEndDecelerating() ignores scroll views without this tag.
  pages_->tag = kPageScrollTag;
  pages_->scrollsToTop = false;
  pages_->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(sharedAs<CustomEmojiView>()));
  pages_->contentSize = CGSizeMake(kPages * W, kHeight);
  pages_->pagingEnabled = true;
  pages_->showsHorizontalScrollIndicator = false;
  pages_->backgroundColor = UIColor::whiteColor();
  addSubview(pages_);

  int64_t index = 0;
  for (int64_t page = 0; page < kPages; ++page) {
    const double left = std::floor(page * pages_->frame().size.width);
    for (int row = 0; row < 4 && index < kEmojiCount; ++row) {
      for (int column = 0; column < 7 && index < kEmojiCount; ++column) {
        // This place belongs to the delete key. Skipping it leaves index unchanged, so no emoji is
        // lost: page 0 ends with 26 at row 3, column 5, and page 1 starts with 27.
        if (row == 3 && column == 6) continue;
        // Horizontal measures are meant for a width of 320 and scaled by W / 320; vertical ones
        // are fixed. At W = 375, column 1 starts at floor(46.875 + 20) = 66 and is 46.875 wide.
        auto key = std::make_shared<UIButton>(CGRectMake(
            left + std::floor(column * 40 * W / 320 + 20), row * 40 + 15, W * 40 / 320, 30));
        key->tag = index;
        key->backgroundColor = UIColor::clearColor();
        key->titleLabel()->font = UIFont::systemFontOfSize(20);
        key->setTitle(CommonTools::getExpressionStrById(index), UIControlStateNormal);
        // A raw pointer, because a shared one inside the key's own action would make the key keep
        // itself alive.
        UIButton* raw = key.get();
        key->addTarget([this, raw] { putExpress(*raw); }, UIControlEventTouchUpInside);
        pages_->addSubview(key);
        ++index;
      }
    }
    auto remove = std::make_shared<UIButton>(CGRectMake(left + W * 260 / 320, 137, 40, 30));
    remove->backgroundColor = UIColor::clearColor();
    remove->setImage(UIImage::imageNamed("emoji_delete"), UIControlStateNormal);
    remove->setImage(UIImage::imageNamed("emoji_delete_pressed"), UIControlStateHighlighted);
    UIButton* raw = remove.get();
    remove->addTarget([this, raw] { backspaceText(*raw); }, UIControlEventTouchUpInside);
    pages_->addSubview(remove);
  }

  indicator_ = std::make_shared<UIPageControl>(CGRectMake(W * 100 / 320, kHeight - 40, 120, 20));
  indicator_->currentPageIndicatorTintColor = UIColor::blackColor();
  indicator_->pageIndicatorTintColor = UIColor::grayColor();
  indicator_->setNumberOfPages(kPages);
  indicator_->setCurrentPage(0);
  indicator_->addTarget([this] { pageTurn(*indicator_); }, UIControlEventValueChanged);
  addSubview(indicator_);

  sendKey_ = std::make_shared<UIButton>(CGRectMake(W - 80, kHeight - 40, 60, 30));
  sendKey_->setBackgroundImage(
      UIImage::imageNamed("common_resizable_blue_N")->stretchableImageWithLeftCapWidth(6, 15),
      UIControlStateNormal);
  sendKey_->setBackgroundImage(
      UIImage::imageNamed("common_resizable_blue_H")->stretchableImageWithLeftCapWidth(6, 15),
      UIControlStateHighlighted);
  sendKey_->setTitle("发送", UIControlStateNormal);
  sendKey_->titleLabel()->font = UIFont::systemFontOfSize(13);
  sendKey_->addTarget([this] { emojiSendBtn(*sendKey_); }, UIControlEventTouchUpInside);
  addSubview(sendKey_);
}

void CustomEmojiView::putExpress(UIButton& key) {
  // The delegate is held weakly, so a key pressed after its chat screen has gone does nothing.
  if (auto target = delegate.lock()) target->emojiBtnInput(key.tag);
}

void CustomEmojiView::backspaceText(UIButton& /*key*/) {
  if (auto target = delegate.lock()) target->backspaceText();
}

void CustomEmojiView::emojiSendBtn(UIButton& key) {
  if (auto target = delegate.lock()) target->emojiSendBtn(key);
}

void CustomEmojiView::pageTurn(UIPageControl& control) {
  CGSize size = pages_->frame().size;
  // The rectangle is exactly one page in size, so making it visible aligns the page: page 4 at a
  // width of 375 starts at x = 1500.
  pages_->scrollRectToVisible(
      CGRectMake(size.width * control.currentPage(), 0, size.width, size.height), true);
}

void CustomEmojiView::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
  if (scrollView.tag != kPageScrollTag) return;
  // The cast drops the fraction: an offset of 750 at a width of 375 gives page 2.
  indicator_->setCurrentPage(
      static_cast<int64_t>(scrollView.contentOffset().x / scrollView.frame().size.width));
}
