/*
 * Builds and drives the controls that a voice call screen puts on its background view.
 * buildFunctionRow comes first: it remembers that view and makes the three buttons which the
 * keypad, mute and hands-free actions later restyle without checking that they exist. The clock is
 * a repeating timer that counts in three integers and writes to whatever label was set as its
 * line. A process-wide serial, taken on construction, decides whether a closing screen may still
 * clear the shared busy flag. The static helpers keep no state and only make views or subscribe to
 * notifications.
 */
#include "app/ChatRoom/CallScreenControls.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// Every call screen made takes the next serial; the busy flag is cleared only by the latest.
std::atomic<uint64_t> latestCallScreen{0};

// Title tint of a button whose function is switched on; white is the tint when it is off.
UIColor highlight() { return UIColor::colorWithRed(46 / 255.0, 184 / 255.0, 111 / 255.0, 1); }

// Origin and height are fixed for the 50-point row, so a caller chooses only the column and its
// width.
std::shared_ptr<UIButton> functionButton(CGFloat x, CGFloat width, const char* icon,
                                         const char* title, std::function<void()> action) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(x, 0, width, 50));
  button->setImage(UIImage::imageNamed(icon), UIControlStateNormal);
  button->setTitle(std::string(title), UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(13);
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  return button;
}

// Changes icon and title colour together so that the two cannot disagree about the state. Both are
// set for the normal state only.
void setIcon(UIButton& button, const char* icon, bool highlighted) {
  button.setImage(UIImage::imageNamed(icon), UIControlStateNormal);
  button.setTitleColor(highlighted ? highlight() : UIColor::whiteColor(), UIControlStateNormal);
}

// The key number at a keypad position: 1 to 9, then * (10), 0 and # (11).
int keyNumber(int position) {
  // Positions count from 0, row by row: 0 gives key 1 and 8 gives key 9, while 9 gives 10, the
  // number used for *. Only the last two positions leave the pattern.
  if (position <= 9) return position + 1;
  return position == 10 ? 0 : 11;
}

}  // namespace

// The counter is raised before it is read, so the first screen gets 1 and the counter equals the
// serial of the newest screen.
CallScreenControls::CallScreenControls() : screenSerial_(++latestCallScreen) {}

// The timer's callback holds a bare pointer to this object, so the timer has to be invalidated
// before the object goes away.
CallScreenControls::~CallScreenControls() { stopClock(); }

void CallScreenControls::buildFunctionRow(const std::shared_ptr<UIView>& bgView, CGFloat y,
                                          std::function<void()> keypad,
                                          std::function<void()> mute,
                                          std::function<void()> handfree) {
  // Held weakly: the screen owns its view, and showKeyboardView does nothing once that view is
  // gone.
  bgView_ = bgView;
  const CGFloat width = bgView->bounds().size.width;
  functionAreaView_ = std::make_shared<UIView>(CGRectMake(0, y, width, 50));
  functionAreaView_->backgroundColor = UIColor::clearColor();
  // Columns are laid out for a width of 320 and scaled from there. At 320 they start at 21, 111
  // and 201, each 79 wide with gaps of 11; at 640 every one of these numbers doubles.
  const CGFloat third = 79 * width / 320;
  KeyboardButton_ =
      functionButton(21 * width / 320, third, "dial_icon.png", "键盘", std::move(keypad));
  muteButton_ = functionButton(111 * width / 320, third, "mute_icon.png", "静音", std::move(mute));
  // Nothing in this class enables the mute or hands-free button again; the getters give access to
  // them for that.
  muteButton_->setEnabled(false);
  handfreeButton_ =
      functionButton(201 * width / 320, third, "handsfree_icon.png", "免提", std::move(handfree));
  handfreeButton_->setEnabled(false);
  for (const auto& button : {KeyboardButton_, muteButton_, handfreeButton_}) {
    functionAreaView_->addSubview(button);
  }
  bgView->addSubview(functionAreaView_);
}

void CallScreenControls::showKeyboardView(std::function<void(const UIButton&)> onKey) {
  std::shared_ptr<UIView> bgView = bgView_.lock();
  if (!bgView) return;
  // The flag flips before anything is built, so from here on it names the state being moved to.
  isShowKeyboard_ = !isShowKeyboard_;
  if (!keyboardView_) {
    const CGFloat height = bgView->bounds().size.height;
    // Three columns of 86 make 258 and four rows of 46 make 184. The bottom edge stays 329 - 184 =
    // 145 points above the bottom of the background view.
    keyboardView_ = std::make_shared<UIView>(CGRectMake(31, height - 329, 258, 184));
    keyboardView_->backgroundColor = UIColor::clearColor();
    // The twelve buttons share one copy of the function, which lives as long as one of their
    // actions does.
    auto keyAction = std::make_shared<std::function<void(const UIButton&)>>(std::move(onKey));
    for (int position = 0; position < 12; ++position) {
      const int key = keyNumber(position);
      auto button = UIButton::buttonWithType(UIButtonTypeCustom);
      // Position 10, the 0 key, falls in column 1 and row 3, at x 86 and y 138.
      button->setFrame(CGRectMake(86 * (position % 3), 46 * (position / 3), 86, 46));
      char name[32];
      // Two digits are padded with a zero, so key 0 loads keyboard_00.png and # loads
      // keyboard_11.png.
      std::snprintf(name, sizeof name, "keyboard_%02ld.png", static_cast<long>(key));
      button->setImage(UIImage::imageNamed(name), UIControlStateNormal);
      std::snprintf(name, sizeof name, "keyboard_%02ld_on.png", static_cast<long>(key));
      button->setImage(UIImage::imageNamed(name), UIControlStateHighlighted);
      button->tag = kKeyTagBase + key;
      // The action is stored in the button itself; a strong pointer here would form a cycle and
      // keep the button alive for good.
      std::weak_ptr<UIButton> weakKey = button;
      button->addTarget([keyAction, weakKey] {
        auto pressed = weakKey.lock();
        if (pressed && *keyAction) (*keyAction)(*pressed);
      }, UIControlEventTouchUpInside);
      keyboardView_->addSubview(button);
    }
    bgView->addSubview(keyboardView_);
  }
  if (isShowKeyboard_) {
    bgView->bringSubviewToFront(keyboardView_.get());
    setIcon(*KeyboardButton_, "dial_icon_on.png", true);
  } else {
    setIcon(*KeyboardButton_, "dial_icon.png", false);
    keyboardView_->removeFromSuperview();
    // Dropping the view makes the next opening build a new keypad, with the onKey passed at that
    // time.
    keyboardView_.reset();
  }
}

void CallScreenControls::closeKeyboard() {
  // Pretending the keypad is open makes the toggle below take its closing branch. If none was
  // open, one is built and removed again within the call, and its null key function is never
  // reached.
  isShowKeyboard_ = true;
  showKeyboardView(nullptr);
}

std::string CallScreenControls::dtmfOfTag(int64_t tag) {
  if (tag >= kKeyTagBase && tag <= kKeyTagBase + 9) {
    // Tag 1005 is 5 above the base and becomes "5".
    return std::string(1, static_cast<char>('0' + (tag - kKeyTagBase)));
  }
  return tag == kKeyTagBase + 10 ? "*" : "#";
}

void CallScreenControls::mute(ECVoIPManager* manager) {
  if (!manager) return;
  // The engine's own state decides the direction; no mute flag is kept here that could drift from
  // it.
  if (manager->getMuteStatus()) {
    (void)manager->setMute(false);
    setIcon(*muteButton_, "mute_icon.png", false);
  } else {
    (void)manager->setMute(true);
    setIcon(*muteButton_, "mute_icon_on.png", true);
  }
}

void CallScreenControls::handfree(ECVoIPManager* manager) {
  if (manager && manager->enableLoudsSpeaker(!isLouder_) == 0) isLouder_ = !isLouder_;
  // Redrawn after a refusal too, from the unchanged flag, so the icon keeps showing the last
  // accepted state.
  setIcon(*handfreeButton_, isLouder_ ? "handsfree_icon_on.png" : "handsfree_icon.png", isLouder_);
}

void CallScreenControls::startClock() {
  // A second timer would advance the clock twice a second.
  if (timer_) return;
  timer_ = platform::Timer::timerWithTimeInterval(
      std::chrono::seconds(1), [this](platform::Timer&) { updateRealtimeLabel(); },
      /*repeats=*/true);
  // The timer joins the calling thread's run loop, so the clock advances only while that loop
  // runs.
  platform::RunLoop::current().addTimer(timer_);
  // Firing counts as a full tick: a clock at zero shows 00:01 at once, not 00:00.
  timer_->fire();
}

// May be called repeatedly. The counted time is kept, so a later start goes on from it unless
// setClock is called first.
void CallScreenControls::stopClock() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

bool CallScreenControls::clockRunning() const { return timer_ && timer_->isValid(); }

void CallScreenControls::updateRealtimeLabel() {
  // Each unit carries into the next within the same tick: 23:59:59 rolls all three over to zero
  // and then shows as 00:00.
  if (++ssInt_ >= 60) {
    ssInt_ = 0;
    if (++mmInt_ > 59) {
      mmInt_ = 0;
      if (++hhInt_ > 23) hhInt_ = 0;
    }
  }
  char text[32];
  if (hhInt_ == 0) {
    std::snprintf(text, sizeof text, "%02d:%02d", mmInt_, ssInt_);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hhInt_, mmInt_, ssInt_);
  }
  // Without a line the clock still counts, so a label set later shows the full time at its next
  // tick.
  if (clockLine_) clockLine_->setText(text);
}

// Values are taken unchecked and appear only with the next tick: set to 0, 59, 59, the clock next
// shows 01:00:00.
void CallScreenControls::setClock(int hours, int minutes, int seconds) {
  hhInt_ = hours;
  mmInt_ = minutes;
  ssInt_ = seconds;
}

void CallScreenControls::clearBusy() const {
  // If screen 4 closes after screen 5 was made, 4 differs from the counter and the flag stays set
  // for the newer call.
  if (screenSerial_ == latestCallScreen) DemoGlobalClass::sharedInstance().isCallBusy = false;
}

std::shared_ptr<UILabel> CallScreenControls::whiteLabel(CGRect frame, const std::string& text,
                                                        CGFloat fontSize) {
  auto label = std::make_shared<UILabel>(frame);
  label->setText(text);
  label->textColor = UIColor::whiteColor();
  label->backgroundColor = UIColor::clearColor();
  label->textAlignment = NSTextAlignmentCenter;
  label->font = UIFont::systemFontOfSize(fontSize);
  return label;
}

std::shared_ptr<UIButton> CallScreenControls::imageButton(CGRect frame, const char* image,
                                                          const char* pressed,
                                                          std::function<void()> action) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
  button->setImage(UIImage::imageNamed(pressed), UIControlStateHighlighted);
  button->setImage(UIImage::imageNamed(pressed), UIControlStateSelected);
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  return button;
}

void CallScreenControls::addEmptyStatusLabels(UIView& bgView,
                                              std::shared_ptr<UILabel>& statusLabel,
                                              std::shared_ptr<UILabel>& netStatusLabel,
                                              std::shared_ptr<UILabel>& p2pStatusLabel) {
  // Centres the 300-point lines: a view 320 wide gives x 10.
  const CGFloat x = (bgView.bounds().size.width - 300) / 2;
  statusLabel = whiteLabel(CGRectMake(x, 106, 300, 20), "", 12);
  netStatusLabel = whiteLabel(CGRectMake(x, 126, 300, 20), "", 11);
  // Zero lifts the line limit so that this text may wrap; the next label starts 30 points lower
  // instead of 20.
  netStatusLabel->numberOfLines = 0;
  p2pStatusLabel = whiteLabel(CGRectMake(x, 156, 300, 20), "", 12);
  for (const auto& label : {statusLabel, netStatusLabel, p2pStatusLabel}) {
    bgView.addSubview(label);
  }
}

UIColor CallScreenControls::backgroundColor() {
  return UIColor::colorWithRed(24 / 255.0, 24 / 255.0, 24 / 255.0, 1);
}

void CallScreenControls::observeEvents(const void* observer,
                                       std::function<void(const platform::Notification&)> onCall,
                                       std::function<void(const platform::Notification&)> onSystem) {
  // The observer is passed on as a bare address and owned by nobody here. The template overload
  // supplies functions that hold the screen weakly, so a subscription does not keep it alive.
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(observer, std::move(onCall), DeviceDelegateHelper::kCallEvent);
  center.addObserver(observer, std::move(onSystem), "KNOTIFICATION_onSystemEvent");
}

std::shared_ptr<UIView> CallScreenControls::makeRootView(std::shared_ptr<UIView>& bgView) {
  // Replaces whatever the caller's pointer held. The caller and the returned root then share
  // ownership of the new view.
  bgView = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
  bgView->backgroundColor = backgroundColor();
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
  root->addSubview(bgView);
  return root;
}
