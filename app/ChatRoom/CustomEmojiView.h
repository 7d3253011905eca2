#pragma once

#include <cstdint>
#include <memory>

#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"

class UIButton;
class UIPageControl;

// Receives the keys of the emoji keyboard; the keyboard holds it weakly.
class CustomEmojiViewDelegate {
 public:
  virtual ~CustomEmojiViewDelegate() = default;
  // An emoji key, by index 0 to 170.
  virtual void emojiBtnInput(int64_t index) = 0;
  virtual void backspaceText() = 0;
  virtual void emojiSendBtn(UIButton& button) = 0;
};

// The emoji keyboard of the chat input: 171 emoji keys on 7 pages of up to 27, a delete key on
// every page, a page indicator and a send key; every key goes to the delegate. One keyboard
// serves every chat screen. Main thread only.
class CustomEmojiView : public UIView, public UIScrollViewDelegate {
 public:
  static constexpr int64_t kEmojiCount = 171;
  static constexpr int64_t kPages = 7;
  static constexpr int64_t kPageScrollTag = 100;

  // The one keyboard, made on first use at (0, 0, 320, 216).
  static std::shared_ptr<CustomEmojiView> shardInstance();
  // initWithFrame: a keyboard of the screen's width and 216 high at the frame's origin.
  static std::shared_ptr<CustomEmojiView> create(CGRect frame);
  explicit CustomEmojiView(CGRect frame);

  std::weak_ptr<CustomEmojiViewDelegate> delegate;

  void putExpress(UIButton& key);
  void backspaceText(UIButton& key);
  void emojiSendBtn(UIButton& key);
  void pageTurn(UIPageControl& control);

  // UIScrollViewDelegate
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

  std::shared_ptr<UIScrollView> pagesForTest() const { return pages_; }
  std::shared_ptr<UIPageControl> indicatorForTest() const { return indicator_; }
  std::shared_ptr<UIButton> sendKeyForTest() const { return sendKey_; }

 private:
  void build();

  std::shared_ptr<UIScrollView> pages_;
  std::shared_ptr<UIPageControl> indicator_;
  std::shared_ptr<UIButton> sendKey_;
};
