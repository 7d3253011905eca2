#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"

namespace platform {
struct Notification;
class Timer;
}  // namespace platform
class ECVoIPManager;
class UIButton;
class UILabel;
class UIView;

// What the voice call screens share: the row of keypad, mute and hands-free buttons, the DTMF
// keypad, the duration clock on a status line and the busy flag's ownership. Each screen holds
// one and routes its buttons' actions to it. Main thread only.
class CallScreenControls {
 public:
  static constexpr int kKeyTagBase = 1000;

  // Takes the next call screen serial: the busy flag is cleared only by the latest screen made.
  CallScreenControls();
  ~CallScreenControls();
  CallScreenControls(const CallScreenControls&) = delete;
  CallScreenControls& operator=(const CallScreenControls&) = delete;

  // Builds the transparent 50-point row at `y` on `bgView` with the keypad button and the
  // mute and hands-free buttons (those two disabled); their actions call the given functions.
  void buildFunctionRow(const std::shared_ptr<UIView>& bgView, CGFloat y,
                        std::function<void()> keypad, std::function<void()> mute,
                        std::function<void()> handfree);

  // The same row wired to the screen's showKeyboardView, mute and handfree.
  template <class Screen>
  void buildFunctionRow(const std::shared_ptr<Screen>& screen,
                        const std::shared_ptr<UIView>& bgView, CGFloat y) {
    std::weak_ptr<Screen> self = screen;
    buildFunctionRow(
        bgView, y,
        [self] {
          if (auto held = self.lock()) held->showKeyboardView();
        },
        [self] {
          if (auto held = self.lock()) held->mute();
        },
        [self] {
          if (auto held = self.lock()) held->handfree();
        });
  }

  // Subscribes the screen's onCallEvents and onSystemEvents to the call and system events.
  template <class Screen>
  static void observeEvents(const std::shared_ptr<Screen>& screen) {
    std::weak_ptr<Screen> self = screen;
    observeEvents(
        screen.get(),
        [self](const platform::Notification& notification) {
          if (auto held = self.lock()) held->onCallEvents(notification);
        },
        [self](const platform::Notification& notification) {
          if (auto held = self.lock()) held->onSystemEvents(notification);
        });
  }
  static void observeEvents(const void* observer,
                            std::function<void(const platform::Notification&)> onCall,
                            std::function<void(const platform::Notification&)> onSystem);

  // The root view of a call screen: full screen, holding `bgView`, made the size of the
  // application frame in the screens' background colour.
  static std::shared_ptr<UIView> makeRootView(std::shared_ptr<UIView>& bgView);

  // Toggles the keypad: built on opening (keys 1-9, *, 0, # tagged 1000 + key number, each
  // calling `onKey`), brought to the front; removed and dropped on closing.
  void showKeyboardView(std::function<void(const UIButton&)> onKey);
  // Closes the keypad whether or not it is open.
  void closeKeyboard();
  // The DTMF character of a key tag: 1000-1009 "0"-"9", 1010 "*", any other "#".
  static std::string dtmfOfTag(int64_t tag);

  // Flips the engine's mute state and shows it on the mute button.
  void mute(ECVoIPManager* manager);
  // Asks the engine for the opposite loudspeaker state; the flag flips only when it gives 0.
  void handfree(ECVoIPManager* manager);

  // The status line that shows the clock.
  void setClockLine(std::shared_ptr<UILabel> line) { clockLine_ = std::move(line); }
  // Starts the 1-second clock unless it runs, showing the first tick at once.
  void startClock();
  void stopClock();
  bool clockRunning() const;
  // One tick: the clock advances and the clock line shows it ("%02d:%02d", hours from one hour on).
  void updateRealtimeLabel();
  void setClock(int hours, int minutes, int seconds);

  // A white, centred label on a clear background.
  static std::shared_ptr<UILabel> whiteLabel(CGRect frame, const std::string& text,
                                             CGFloat fontSize);
  // A button showing `image`, and `pressed` while pressed or selected, that calls `action`.
  static std::shared_ptr<UIButton> imageButton(CGRect frame, const char* image,
                                               const char* pressed, std::function<void()> action);
  // Adds the three further status lines (y 106, 126, 156; 300 wide), created empty.
  static void addEmptyStatusLabels(UIView& bgView, std::shared_ptr<UILabel>& statusLabel,
                                   std::shared_ptr<UILabel>& netStatusLabel,
                                   std::shared_ptr<UILabel>& p2pStatusLabel);
  // The screens' background colour, RGB (24, 24, 24).
  static UIColor backgroundColor();

  // Clears the busy flag unless a later call screen has been made.
  void clearBusy() const;

  bool isLouder() const { return isLouder_; }
  bool isShowKeyboard() const { return isShowKeyboard_; }
  std::shared_ptr<UIView> functionAreaView() const { return functionAreaView_; }
  std::shared_ptr<UIView> keyboardView() const { return keyboardView_; }
  std::shared_ptr<UIButton> keyboardButton() const { return KeyboardButton_; }
  std::shared_ptr<UIButton> muteButton() const { return muteButton_; }
  std::shared_ptr<UIButton> handfreeButton() const { return handfreeButton_; }

 private:
  int hhInt_ = 0;
  int mmInt_ = 0;
  int ssInt_ = 0;
  std::shared_ptr<platform::Timer> timer_;
  std::shared_ptr<UILabel> clockLine_;
  bool isLouder_ = false;
  bool isShowKeyboard_ = false;
  uint64_t screenSerial_;
  std::weak_ptr<UIView> bgView_;
  std::shared_ptr<UIView> functionAreaView_;
  std::shared_ptr<UIButton> KeyboardButton_;
  std::shared_ptr<UIButton> muteButton_;
  std::shared_ptr<UIButton> handfreeButton_;
  std::shared_ptr<UIView> keyboardView_;
};
