/*
 * Builds the parts that screens share and ties them to the screen's life cycle. viewDidLoad sets
 * the look, viewWillAppear registers the chat notices again when needed, and viewDidDisappear
 * removes them. The loading and empty-state views are built on first use and afterwards hidden and
 * shown, the failure view is rebuilt on each call, and each toast is a new view that removes
 * itself. Button actions hold the screen weakly and do nothing once it is gone. The search maker,
 * the text colour and the bar picture are shared by all screens.
 */
#include "app/shell/BaseViewController.h"

#include <string>
#include <utility>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NamedImages.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kBars = 64;  // status and navigation bars
constexpr double kTabBar = 49;
constexpr double kBackgroundComponent = 249 / 255.0;
constexpr const char* kTextColor = "333333";
constexpr const char* kBarBackground = "白";
constexpr const char* kBackImage = "Back搜索";
constexpr const char* kEmptyPicture = "插图";
constexpr const char* kFailPicture = "正在加载 切图";
constexpr double kToastGrey = 0.32;
constexpr double kToastAlpha = 0.95;
constexpr double kEmptyTextGrey = 0.2;
// The transition lasts the single-precision 0.7, as the platform stores it.
constexpr double kTransitionSeconds = static_cast<double>(0.7f);

// The titles' and bar buttons' colour, read from its hexadecimal form once.
const UIColor& textColor() {
  static const UIColor color = Helper::colorWithHexString(kTextColor, 1);
  return color;
}

// Created on the first call, so a maker can be installed at any time, even during static
// initialisation. The setter and the search button work on the same object through the returned
// reference.
std::function<std::shared_ptr<UIViewController>()>& searchMaker() {
  static std::function<std::shared_ptr<UIViewController>()> maker;
  return maker;
}

}  // namespace

BaseViewController::BaseViewController() = default;

BaseViewController::~BaseViewController() {
  // The card and panel live on the window, not in this screen's view.
  stopGauges();
  // The screen is registered by its address, so no registration may remain once the object is
  // gone.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// A screen 414 points wide gives 1.104, which makes the 240-point title label 264.96 points wide.
// The value is read on each call, so views already laid out keep the scale they were built with.
double BaseViewController::s() {
  return UIScreen::mainScreen()->bounds().size.width / kDesignWidth;
}

UIWindow* BaseViewController::appWindow() {
  // A delegate whose window is not set yet also falls through to the key window, so the result can
  // still be null when there is no key window either.
  if (auto delegate = AppDelegate::shareInstance(); delegate && delegate->window) {
    return delegate->window.get();
  }
  return UIWindow::keyWindow();
}

void BaseViewController::setSearchViewControllerMaker(
    std::function<std::shared_ptr<UIViewController>()> maker) {
  // Replaces the maker for all screens; an empty function makes the search button do nothing
  // again.
  searchMaker() = std::move(maker);
}

void BaseViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->backgroundColor =
      UIColor(kBackgroundComponent, kBackgroundComponent, kBackgroundComponent, 1);
  // A screen loaded outside a navigation controller skips the bar but still gets its title label.
  // The bar belongs to the navigation controller, so this setting reaches the other screens on the
  // same stack.
  if (auto navigation = navigationController()) {
    static KeptNamedImages<1> barBackground;
    const std::shared_ptr<UINavigationBar> bar = navigation->navigationBar();
    bar->setBackgroundImage(barBackground.get({kBarBackground})[0], UIBarMetricsDefault);
    bar->translucent = true;
  }
  const double scale = s();
  titleLabel = std::make_shared<UILabel>(CGRectMake(0, 0, 240 * scale, 44));
  titleLabel->font = UIFont::systemFontOfSize(17 * scale);
  titleLabel->textColor = textColor();
  titleLabel->textAlignment = NSTextAlignmentCenter;
  navigationItem()->titleView = titleLabel;
}

void BaseViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // A screen that called requestNotification in viewDidLoad arrives here with the flag true: the
  // exchange clears it and nothing is registered twice. After a disappearance the flag is false,
  // so the next appearance observes again.
  if (observesChatNotices_ && !std::exchange(chatNoticesObserved_, false)) observeChatNotices();
}

void BaseViewController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  // Cleared together with the registrations, since a flag left true would make the next appearance
  // skip observing. Removal goes by name, so what this screen observes under other names stays in
  // place.
  chatNoticesObserved_ = false;
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name :
       {kChatStartNotification, kChatCountdownNotification, kChatEndNotification}) {
    center.removeObserver(this, name);
  }
}

void BaseViewController::backIcon() {
  // The screen owns its navigation item and so this button; a strong pointer in the action would
  // keep the two alive through each other. sharedAs needs a screen already held by a shared_ptr,
  // so this cannot be called from a constructor.
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  auto item = std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed(kBackImage), UIBarButtonItemStylePlain, [weak](UIBarButtonItem& sender) {
        if (auto self = weak.lock()) self->backClickAction(sender);
      });
  item->tintColor = textColor();
  navigationItem()->setLeftBarButtonItem(item);
}

void BaseViewController::backClickAction(UIBarButtonItem& /*sender*/) {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void BaseViewController::searchIcon() {
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  auto item = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemSearch,
                                                [weak](UIBarButtonItem& sender) {
                                                  if (auto self = weak.lock())
                                                    self->searchClickAction(sender);
                                                });
  item->tintColor = textColor();
  navigationItem()->setRightBarButtonItem(item);
}

void BaseViewController::searchClickAction(UIBarButtonItem& /*sender*/) {
  auto navigation = navigationController();
  // Two things can be missing: no maker may be installed, and an installed maker may return null.
  // In both cases the tap has no effect.
  if (!navigation || !searchMaker()) return;
  if (auto search = searchMaker()()) navigation->pushViewController(search, true);
}

void BaseViewController::showLoadingPic() {
  std::shared_ptr<UIView> root = view();
  // loadImage is created in the same call as baseLoadingView, so one check covers both. Code that
  // resets one of these public members must reset the other as well.
  if (baseLoadingView) {
    baseLoadingView->hidden = false;
    root->bringSubviewToFront(baseLoadingView.get());
    loadImage->hidden = false;
    loadImage->startAnimating();
    return;
  }
  baseLoadingView = std::make_shared<UIView>(root->bounds());
  root->bringSubviewToFront(baseLoadingView.get());
  root->addSubview(baseLoadingView);

  const double side = 90 * s();
  // The x position is half the width less half the picture's 90 points: at 375 points wide, 187.5
  // - 45 = 142.5.
  loadImage = std::make_shared<UIImageView>(
      CGRectMake(root->bounds().size.width / 2 - 45 * s(), 200 * s(), side, side));
  std::vector<std::shared_ptr<UIImage>> frames;
  // The frames are the pictures named "0" to "20", played in that order.
  for (int i = 0; i < kLoadingFrames; ++i) frames.push_back(UIImage::imageNamed(std::to_string(i)));
  loadImage->animationImages = std::move(frames);
  // In UIKit a repeat count of 0 runs without end, and a duration of 0 means a thirtieth of a
  // second per picture, so the 21 frames take 0.7 seconds.
  loadImage->animationRepeatCount = 0;
  loadImage->animationDuration = 0;
  loadImage->startAnimating();
  baseLoadingView->addSubview(loadImage);
}

// May be called before the overlay was ever shown. The views are kept for the next showLoadingPic,
// and the animation is stopped so that it does not run while hidden.
void BaseViewController::hideLoadingPic() {
  if (!baseLoadingView) return;
  baseLoadingView->hidden = true;
  loadImage->hidden = true;
  loadImage->stopAnimating();
}

void BaseViewController::errorView(const std::string& text) {
  std::shared_ptr<UIView> root = view();
  const CGSize size = root->bounds().size;
  // The text is measured at the width the label gets below: half the view less 14 scaled points on
  // each side, which is 187.5 - 28 = 159.5 at 375 points. Change one and the other must follow, or
  // the text no longer fits its box.
  const double h = Helper::textHeightFromTextString(text, size.width / 2 - 28 * s(), 14 * s());

  // A clear view over the whole screen carries the box and catches the touches. Each call makes
  // its own, so toasts that overlap in time end independently.
  auto cover = std::make_shared<UIView>(root->bounds());
  root->addSubview(cover);

  auto box = std::make_shared<UIView>(
      CGRectMake(size.width / 4, size.height * 2 / 3, size.width / 2, h + 20 * s()));
  box->backgroundColor = UIColor(kToastGrey, kToastGrey, kToastGrey, kToastAlpha);
  box->layer().cornerRadius = h / 4 * s();
  box->setClipsToBounds(true);
  cover->addSubview(box);

  auto label = std::make_shared<UILabel>(
      CGRectMake(14 * s(), 10 * s(), box->frame().size.width - 28 * s(), h));
  label->textAlignment = NSTextAlignmentCenter;
  label->numberOfLines = 0;
  label->font = UIFont::systemFontOfSize(14 * s());
  label->textColor = UIColor::whiteColor();
  label->setText(text);
  box->addSubview(label);

  // The action holds the cover and not the screen, so it still works when the screen has gone
  // before the second is over, and it does not prolong the screen's life.
  platform::RunLoop::main().performAfter(platform::durationFromSeconds(kToastSeconds),
                                         [cover] { cover->removeFromSuperview(); });
}

void BaseViewController::nothingData(const std::string& text,
                                     const std::shared_ptr<UIView>& superView) {
  std::shared_ptr<UIView> root = view();
  if (superView) superView->backgroundColor = UIColor::clearColor();
  // The tag is what marks the view as built; no member holds it, so no other view under this root
  // may use the same tag.
  if (std::shared_ptr<UIView> existing = root->viewWithTag(kNothingViewTag)) {
    existing->hidden = false;
    return;
  }
  const CGSize size = root->bounds().size;
  auto empty = std::make_shared<UIView>(root->bounds());
  empty->backgroundColor = UIColor::whiteColor();
  empty->userInteractionEnabled = true;
  empty->tag = kNothingViewTag;
  root->insertSubviewBelow(empty, superView.get());

  const double pictureWidth = 223 * s();
  const double pictureHeight = 105 * s();
  // Centres the picture in what remains after the bars and a 40-point strip for the text. At 375 x
  // 667 that is x = (375 - 223) / 2 = 76 and y = (667 - 64 - 49 - 40 - 105) / 2 = 204.5, with the
  // label starting at 314.5.
  auto picture = std::make_shared<UIImageView>(CGRectMake(
      (size.width - pictureWidth) / 2,
      (size.height - kBars - kTabBar - 40 * s() - pictureHeight) / 2, pictureWidth, pictureHeight));
  picture->image = UIImage::imageNamed(kEmptyPicture);
  empty->addSubview(picture);

  auto label = std::make_shared<UILabel>(
      CGRectMake(0, CGRectGetMaxY(picture->frame()) + 5 * s(), size.width, 40 * s()));
  label->textColor = UIColor(kEmptyTextGrey, kEmptyTextGrey, kEmptyTextGrey, 1);
  label->font = UIFont::systemFontOfSize(14 * s());
  label->numberOfLines = 0;
  label->textAlignment = NSTextAlignmentCenter;
  label->setText(text);
  empty->addSubview(label);
}

void BaseViewController::nothingViewHide() {
  // The view is hidden and not removed, so nothingData can show it again; before the first
  // nothingData this does nothing.
  if (std::shared_ptr<UIView> empty = view()->viewWithTag(kNothingViewTag)) empty->hidden = true;
}

void BaseViewController::createFailViewWithType(int64_t type) {
  // The old view is removed first because the layout depends on the type, which may differ this
  // time.
  if (failButton) failButton->removeFromSuperview();
  std::shared_ptr<UIView> root = view();
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  const double w = screen.width;
  const double h = screen.height;

  failButton = UIButton::buttonWithType(UIButtonTypeCustom);
  failButton->backgroundColor = UIColor::whiteColor();
  // The screen holds the button in failButton, so the action must not hold the screen strongly in
  // return.
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  failButton->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->failButtonClick();
      },
      UIControlEventTouchUpInside);
  root->addSubview(failButton);

  double pictureTop = 205 * s();
  // On a 375 x 667 screen type 0 is 554 points high, type 1 is 514, and any other type starts at
  // 64 and is 603 high. Type 1 also moves the picture up by the 40 points it loses in height, from
  // 205 to 165.
  if (type == 0) {
    failButton->setFrame(CGRectMake(0, 0, w, h - kBars - kTabBar));
  } else if (type == 1) {
    failButton->setFrame(CGRectMake(0, 0, w, h - kBars - kTabBar - 40 * s()));
    pictureTop = 165 * s();
  } else {
    failButton->setFrame(CGRectMake(0, kBars, w, h - kBars));
  }

  const double pictureWidth = 77 * s();
  auto picture = std::make_shared<UIImageView>(
      CGRectMake((w - pictureWidth) / 2, pictureTop, pictureWidth, 62.5 * s()));
  picture->image = UIImage::imageNamed(kFailPicture);
  failButton->addSubview(picture);

  auto label =
      std::make_shared<UILabel>(CGRectMake(15 * s(), pictureTop + 76.5 * s(), w, 40 * s()));
  label->font = UIFont::systemFontOfSize(14 * s());
  label->textColor = Helper::colorWithHexString("999999", 1);
  NSTextAttributes attributes;
  NSParagraphStyle paragraph;
  // Separates the two lines of kFailText, which contains a line break; numberOfLines 0 below lets
  // the label show both.
  paragraph.lineSpacing = 5 * s();
  // The label's centring reaches the whole attributed text, as the platform applies it.
  paragraph.alignment = NSTextAlignmentCenter;
  attributes.paragraphStyle = paragraph;
  label->setAttributedText(NSAttributedString(kFailText, attributes));
  label->numberOfLines = 0;
  label->textAlignment = NSTextAlignmentCenter;
  failButton->addSubview(label);
}

void BaseViewController::failButtonClick() {
  // The failure view stays on screen after the tap; taking it away is up to the block.
  if (failBlock) failBlock();
}

nlohmann::json BaseViewController::inquireUserId() {
  // The value comes back with its stored type, so callers should not assume a number in the
  // signed-in case.
  nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  return userId.is_null() ? nlohmann::json(0) : userId;
}

std::shared_ptr<UIViewController> BaseViewController::appRootViewController() {
  // Starts from the key window, which need not be the one appWindow returns; without a key window
  // the result is null.
  UIWindow* window = UIWindow::keyWindow();
  return window ? window->topViewController() : nullptr;
}

void BaseViewController::transitionWithType(const std::string& type,
                                            const std::optional<std::string>& subtype,
                                            UIView& view) {
  auto transition = CATransition::animation();
  transition->duration = kTransitionSeconds;
  transition->type = type;
  // Without a subtype the transition keeps its own default direction.
  if (subtype) transition->subtype = *subtype;
  // A layer holds one animation per key, so a new transition on the same view replaces one still
  // running.
  view.layer().addAnimation(transition, kTransitionKey);
}
